#include "text/unicode.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <string>

#include "text/utf8.hpp"

namespace {

TEST(Unicode, Properties) {
  for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2000',
                     U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'})
    EXPECT_TRUE(text::is_white_space(c)) << std::hex << static_cast<unsigned>(c);
  for (char32_t c : {U'\u200B', U'\u180E', U'\uFEFF', U'x', U'\0'}) EXPECT_FALSE(text::is_white_space(c));

  EXPECT_TRUE(text::is_alphabetic(U'a'));
  EXPECT_TRUE(text::is_alphabetic(U'\u00E9'));
  EXPECT_TRUE(text::is_alphabetic(U'\u2160'));  // Roman numeral one: Nl, also Alphabetic
  EXPECT_TRUE(text::is_alphabetic(U'\u0345'));  // combining mark with Other_Alphabetic
  EXPECT_FALSE(text::is_alphabetic(U'1'));
  EXPECT_FALSE(text::is_alphabetic(U'_'));

  EXPECT_TRUE(text::is_numeric(U'7'));
  EXPECT_TRUE(text::is_numeric(U'\u0663'));  // Arabic-Indic three, Nd
  EXPECT_TRUE(text::is_numeric(U'\u00BD'));  // one half, No
  EXPECT_TRUE(text::is_numeric(U'\u2160'));  // Nl
  EXPECT_FALSE(text::is_numeric(U'a'));
  EXPECT_FALSE(text::is_numeric(U'\u4E00'));  // ideograph with a numeric value but category Lo

  EXPECT_TRUE(text::is_alphanumeric(U'z'));
  EXPECT_TRUE(text::is_alphanumeric(U'\u00B2'));
  EXPECT_FALSE(text::is_alphanumeric(U'-'));

  EXPECT_TRUE(text::is_grapheme_extend(U'\u0301'));
  EXPECT_TRUE(text::is_grapheme_extend(U'\u200C'));
  EXPECT_FALSE(text::is_grapheme_extend(U'a'));

  EXPECT_EQ(text::general_category(U'A'), "Lu");
  EXPECT_EQ(text::general_category(U'\u0378'), "Cn");
  EXPECT_EQ(text::general_category(U'\u00AD'), "Cf");
  EXPECT_EQ(text::general_category(U'\uE000'), "Co");
  EXPECT_EQ(text::general_category(0xD800), "Cs");
  EXPECT_EQ(text::general_category(0x110000), "Cn");
}

TEST(Unicode, Trim) {
  EXPECT_EQ(text::trim(" \t\r\n x y \u3000\u00A0"), "x y");
  EXPECT_EQ(text::trim_start("\u2028 a "), "a ");
  EXPECT_EQ(text::trim_end(" a\u0085\u205F"), " a");
  EXPECT_EQ(text::trim("\u200Bx\u200B"), "\u200Bx\u200B");  // zero width space is not White_Space
  EXPECT_EQ(text::trim(" \u3000 "), "");
  EXPECT_EQ(text::trim(""), "");
  EXPECT_EQ(text::trim_end("x\xA0"), "x\xA0");  // a stray continuation byte is not trimmed
}

struct CaseCase {
  std::string in, lower, upper;
};

TEST(Unicode, WholeTextCaseMapping) {
  const CaseCase cases[] = {
      {"Hello, World! 123", "hello, world! 123", "HELLO, WORLD! 123"},
      {"\u03A3\u0391\u03A3", "\u03C3\u03B1\u03C2", "\u03A3\u0391\u03A3"},  // final sigma
      {"\u03A3", "\u03C3", "\u03A3"},                                      // alone: not final
      {"A\u03A3 b", "a\u03C2 b", "A\u03A3 B"},                            // ASCII letters count as cased
      {"\u03A3\u0391\u03A3'\u0301.", "\u03C3\u03B1\u03C2'\u0301.", "\u03A3\u0391\u03A3'\u0301."},  // ignorables skipped
      {"\u0391\u03A3\u0391", "\u03B1\u03C3\u03B1", "\u0391\u03A3\u0391"},  // medial
      {"\u0130stanbul", "i\u0307stanbul", "\u0130STANBUL"},
      {"stra\u00DFe \uFB01", "stra\u00DFe \uFB01", "STRASSE FI"},
      {"\u01C5", "\u01C6", "\u01C4"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~@",
       "abcdefghijklmnopqrstuvwxyz[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~@",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`ABCDEFGHIJKLMNOPQRSTUVWXYZ{|}~@"},
      {"Bad \xFF byte", "bad \xFF byte", "BAD \xFF BYTE"},  // invalid bytes pass through
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::to_lower(c.in), c.lower) << c.in;
    EXPECT_EQ(text::to_upper(c.in), c.upper) << c.in;
  }
}

// The single-character mappings must equal ICU's language-neutral full
// mappings for every code point; to_lower relies on u_tolower being the full
// mapping everywhere except U+0130.
TEST(Unicode, SingleCharacterMappingsMatchFullMappings) {
  auto icu = [](char32_t c, bool lower) {
    UChar src[2];
    int32_t n = 0;
    U16_APPEND_UNSAFE(src, n, static_cast<UChar32>(c));
    UChar dst[16];
    UErrorCode st = U_ZERO_ERROR;
    int32_t m = lower ? u_strToLower(dst, 16, src, n, "", &st) : u_strToUpper(dst, 16, src, n, "", &st);
    std::string out;
    for (int32_t i = 0; i < m;) {
      UChar32 cp;
      U16_NEXT(dst, i, m, cp);
      text::append_utf8(out, static_cast<char32_t>(cp));
    }
    return out;
  };
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (!u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CHANGES_WHEN_CASEMAPPED)) continue;
    std::string lo, up;
    text::append_lower(lo, c);
    text::append_upper(up, c);
    ASSERT_EQ(lo, icu(c, true)) << std::hex << static_cast<unsigned>(c);
    ASSERT_EQ(up, icu(c, false)) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(Unicode, AsciiFastPathAgreesAcrossWordBoundaries) {
  // Long mixed text so the eight-byte path and the per-character path meet at
  // every alignment.
  std::string in, lower;
  for (int i = 0; i < 50; ++i) {
    in += std::string(static_cast<std::size_t>(i % 11), 'Q') + "\u00C9Z@[`{";
    lower += std::string(static_cast<std::size_t>(i % 11), 'q') + "\u00E9z@[`{";
  }
  EXPECT_EQ(text::to_lower(in), lower);
  EXPECT_EQ(text::to_upper(lower), in);
}

}  // namespace
