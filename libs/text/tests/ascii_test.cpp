/*
 * Checks the ASCII helpers with tables of edge cases and one exhaustive sweep. The sweep compares
 * the 64-bit masks with classes worked out directly from each byte value. The case mapping test
 * also shows that non-ASCII letters pass through.
 */
#include "text/ascii.hpp"

#include <gtest/gtest.h>

#include <string>

#include "text/ascii_masks.hpp"

namespace {

TEST(Ascii, CaseInsensitiveEqualityFoldsOnlyAsciiLetters) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  // The unequal pairs of equal length differ only by 0x20, as letter cases do: "[" is 0x5B and "{"
  // is 0x7B, so masking that bit without a letter check would match them.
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
  // U+0085 is encoded as C2 85, while the 80 inside E2 80 A8 is part of U+2028 and must not count
  // as a control.
  for (const auto& c : {Case{"plain text", false}, Case{"tab\there", true}, Case{"del\x7f", true},
                        Case{"c1 \xc2\x85", true}, Case{"nbsp \xc2\xa0", false}, Case{"\xc2", false},
                        Case{std::string_view("nul\0", 4), true}, Case{"\xe2\x80\xa8", false}}) {
    EXPECT_EQ(text::has_control(c.s), c.control) << c.s;
  }
}

// Every byte value at every place of the window gets the bits its class
// says, and no other byte's bits.
TEST(Ascii, WindowMasksClassEveryByteAtEveryPlace) {
  std::string window(64, ' ');
  for (int b = 0; b < 256; ++b) {
    const bool upper = b >= 'A' && b <= 'Z';
    const bool alnum = upper || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9');
    for (unsigned k = 0; k < 64; ++k) {
      // Neighbours are dots at odd k and high bytes at even k, so a bit leaking in from either
      // kind shows up.
      window.assign(64, k % 2 ? '.' : '\xe9');
      window[k] = static_cast<char>(b);
      const std::uint64_t bit = std::uint64_t{1} << k;
      const std::uint64_t others_high = k % 2 ? 0 : ~bit;
      const text::AsciiMasks m = text::ascii_masks64(window.data());
      ASSERT_EQ(m.alnum, alnum ? bit : 0) << b << " at " << k;
      ASSERT_EQ(m.upper, upper ? bit : 0) << b << " at " << k;
      ASSERT_EQ(m.high, (b >= 0x80 ? bit : 0) | others_high) << b << " at " << k;
    }
  }
}

}  // namespace

TEST(Ascii, CaseMappingTouchesOnlyAsciiLetters) {
  EXPECT_EQ(text::ascii_lower("MoNDAY Été #A-Z[@]"), "monday Été #a-z[@]");
  EXPECT_EQ(text::ascii_upper("freq=weekly; é z{"), "FREQ=WEEKLY; é Z{");
}
