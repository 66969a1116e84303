/*
 * Checks percent decoding and path encoding, including that decoding an encoded path gives back
 * the original.
 */
#include "text/percent.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Percent, DecodesValidEscapesOnly) {
  EXPECT_EQ(text::percent_decode("My%20Note.md"), "My Note.md");
  // Non-hex digits and an escape cut short by the end stay as literal text.
  EXPECT_EQ(text::percent_decode("%zz%4"), "%zz%4");
  EXPECT_EQ(text::percent_decode("a%2"), "a%2");
  EXPECT_EQ(text::percent_decode("%C3%A9t%c3%a9"), "\xC3\xA9t\xC3\xA9");
  // A decoded byte sequence that is not UTF-8 leaves every escape alone.
  EXPECT_EQ(text::percent_decode("%20x%FF"), "%20x%FF");
  EXPECT_EQ(text::percent_decode(""), "");
}

TEST(Percent, EncodesAPathSegmentBySegment) {
  struct Case {
    std::string_view path, encoded;
  };
  // The slash stays a separator, while a literal percent sign becomes %25; otherwise "100% #1?.md"
  // could not survive the round trip below.
  for (const auto& c : {Case{"Inbox.md", "Inbox.md"}, Case{"Anan 6391.md", "Anan%206391.md"},
                        Case{"a/b c/d.md", "a/b%20c/d.md"}, Case{"100% #1?.md", "100%25%20%231%3F.md"},
                        Case{"caf\xc3\xa9.md", "caf%C3%A9.md"}, Case{"a:b@c[d].md", "a%3Ab%40c%5Bd%5D.md"},
                        Case{"~_-.!$&'()*+,;=", "~_-.!$&'()*+,;="}, Case{"", ""}}) {
    EXPECT_EQ(text::percent_encode_path(c.path), c.encoded) << c.path;
    EXPECT_EQ(text::percent_decode(c.encoded), c.path) << c.path;
  }
}

}  // namespace
