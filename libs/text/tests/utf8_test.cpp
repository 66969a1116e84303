/*
 * Checks UTF-8 validation, lossy decoding, single-character decoding, boundaries and encoding
 * against each other. Malformed inputs run through the validator and the lossy decoder together,
 * so both must agree on where an error starts and how long it is. The last test encodes and
 * decodes every scalar value.
 */
#include "text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// One malformed input with the first error the validator reports and the full lossy text, which
// may hold several replacements.
struct Bad {
  std::string bytes;
  std::size_t valid_up_to;
  std::size_t error_len;  // 0: incomplete
  std::string lossy;
};

TEST(Utf8, ErrorsReportTheMaximalInvalidSubpart) {
  const std::string R = "\xEF\xBF\xBD";
  // In E0 80 80 the second byte must be at least A0, so the error covers the lead alone and each
  // leftover 80 fails by itself, giving three replacements. In E2 82 x the first two bytes form a
  // valid prefix, so they share one. The row with 40 letters puts the bad byte just after one
  // 32-byte and one 8-byte ASCII skip.
  const Bad cases[] = {
      {"ab\x80", 2, 1, "ab" + R},                         // lone continuation
      {"\xC0\xAF", 0, 1, R + R},                          // overlong lead
      {"\xC1\xBF", 0, 1, R + R},
      {"\xE0\x80\x80", 0, 1, R + R + R},                  // overlong three-byte
      {"\xED\xA0\x80", 0, 1, R + R + R},                  // surrogate
      {"\xF4\x90\x80\x80", 0, 1, R + R + R + R},          // above U+10FFFF
      {"\xF5", 0, 1, R},
      {"\xFF", 0, 1, R},
      {"\xE2\x82x", 0, 2, R + "x"},                       // truncated then ASCII
      {"\xF0\x9F\x98x", 0, 3, R + "x"},
      {"\xC3x", 0, 1, R + "x"},
      {"\xE2\x82", 0, 0, R},                              // ends inside a sequence
      {"abc\xF0\x9F\x98", 3, 0, "abc" + R},
      {"\xC3", 0, 0, R},
      {"\xC3\xA9\xE2\x82\xAC\x80", 5, 1, "\xC3\xA9\xE2\x82\xAC" + R},
      {std::string(40, 'a') + "\xFE" + std::string(3, 'b'), 40, 1, std::string(40, 'a') + R + "bbb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    auto r = text::validate_utf8(c.bytes);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().valid_up_to, c.valid_up_to);
    EXPECT_EQ(r.error().error_len, c.error_len);
    EXPECT_FALSE(text::is_utf8(c.bytes));
    EXPECT_EQ(text::decode_lossy(c.bytes), c.lossy);
  }
}

TEST(Utf8, ErrorMessages) {
  EXPECT_EQ(text::validate_utf8("ab\xE2\x82x").error().message(),
            "invalid utf-8 sequence of 2 bytes from index 2");
  EXPECT_EQ(text::validate_utf8("ab\x80").error().message(),
            "invalid utf-8 sequence of 1 bytes from index 2");
  EXPECT_EQ(text::validate_utf8("abc\xE2").error().message(), "incomplete utf-8 byte sequence from index 3");
}

TEST(Utf8, ValidTextPassesUnchanged) {
  // ED 9F BF is U+D7FF and EE 80 80 is U+E000, the neighbours of the surrogate range; F4 8F BF BF
  // is U+10FFFF, the last code point.
  const std::string cases[] = {
      "", "plain ascii", "caf\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF",
      "\xED\x9F\xBF", "\xEE\x80\x80", std::string(100, 'x') + "\xC3\xA9" + std::string(33, 'y'),
      "nul\0inside"s,
  };
  for (const auto& s : cases) {
    EXPECT_TRUE(text::validate_utf8(s).has_value()) << s;
    EXPECT_EQ(text::decode_lossy(s), s);
  }
}

TEST(Utf8, DecodeAtAndBoundaries) {
  // The characters start at offsets 0, 1, 3 and 6, and the string is 10 bytes long.
  const std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  EXPECT_EQ(text::decode_at(s, 0).cp, U'a');
  EXPECT_EQ(text::decode_at(s, 1).cp, U'\u00E9');
  EXPECT_EQ(text::decode_at(s, 1).len, 2u);
  EXPECT_EQ(text::decode_at(s, 3).cp, U'\u20AC');
  EXPECT_EQ(text::decode_at(s, 6).cp, U'\U0001F600');
  EXPECT_EQ(text::decode_at(s, 6).len, 4u);
  // Out of contract input still yields something bounded.
  EXPECT_EQ(text::decode_at(s, 2).cp, U'\uFFFD');
  EXPECT_EQ(text::decode_at(s, 2).len, 1u);
  EXPECT_EQ(text::decode_at(s, s.size()).len, 0u);
  // For an incomplete sequence the length is all the remaining bytes, here 2.
  EXPECT_EQ(text::decode_at("\xF0\x9F", 0).len, 2u);

  // One entry for each offset from 0 to 10; the end counts as a boundary.
  bool expected[] = {true, true, false, true, false, false, true, false, false, false, true};
  for (std::size_t i = 0; i <= s.size(); ++i) EXPECT_EQ(text::is_char_boundary(s, i), expected[i]) << i;
  EXPECT_FALSE(text::is_char_boundary(s, s.size() + 1));
}

TEST(Utf8, AppendRoundTripsEveryScalarValue) {
  std::string all;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates would be written as U+FFFD and so could not round trip.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::size_t at = all.size();
    text::append_utf8(all, c);
    auto d = text::decode_at(all, at);
    ASSERT_EQ(d.cp, c);
    ASSERT_EQ(d.len, all.size() - at);
  }
  EXPECT_TRUE(text::is_utf8(all));
  std::string s;
  text::append_utf8(s, 0xD800);
  text::append_utf8(s, 0x110000);
  EXPECT_EQ(s, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
