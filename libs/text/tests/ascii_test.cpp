#include "text/ascii.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Ascii, CaseInsensitiveEqualityFoldsOnlyAsciiLetters) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  for (const auto& c : {Case{"Templates", "tEMPLATES", true}, Case{"", "", true}, Case{"a", "ab", false},
                        Case{"[", "{", false}, Case{"\xc3\x89", "\xc3\xa9", false}, Case{"@", "`", false}}) {
    EXPECT_EQ(text::ascii_iequals(c.a, c.b), c.equal) << c.a << " | " << c.b;
  }
}

TEST(Ascii, ControlCharactersOfC0DelAndC1) {
  struct Case {
    std::string_view s;
    bool control;
  };
  for (const auto& c : {Case{"plain text", false}, Case{"tab\there", true}, Case{"del\x7f", true},
                        Case{"c1 \xc2\x85", true}, Case{"nbsp \xc2\xa0", false}, Case{"\xc2", false},
                        Case{std::string_view("nul\0", 4), true}, Case{"\xe2\x80\xa8", false}}) {
    EXPECT_EQ(text::has_control(c.s), c.control) << c.s;
  }
}

}  // namespace

TEST(Ascii, CaseMappingTouchesOnlyAsciiLetters) {
  EXPECT_EQ(text::ascii_lower("MoNDAY Été #A-Z[@]"), "monday Été #a-z[@]");
  EXPECT_EQ(text::ascii_upper("freq=weekly; é z{"), "FREQ=WEEKLY; é Z{");
}
