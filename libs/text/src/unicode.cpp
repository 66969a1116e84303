/*
 * Answers character property questions, trims white space and maps case over UTF-8 text. ASCII is
 * handled inline, and the rest is decoded and looked up in ICU. Case mapping alternates between
 * ASCII runs, mapped eight bytes at a time, and single characters beyond ASCII; trimming walks
 * inwards from each end. Bytes that are not UTF-8 decode as U+FFFD, and the text functions then
 * leave the original bytes in place.
 */
#include "text/unicode.hpp"

#include <cstdint>
#include <cstring>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "text/ascii.hpp"
#include "text/utf8.hpp"

namespace text {

namespace {

inline bool ascii_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Eight ASCII bytes at a time: adds 0x20 to every byte in 'A'..'Z' (or
// subtracts it from 'a'..'z'). Valid only for words whose bytes are all < 0x80,
// so no addition carries into the next byte.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;

inline std::uint64_t swar_flag_range(std::uint64_t w, unsigned char first, unsigned char last) {
  // Adding 0x80 - first raises the high bit in bytes from first on, and adding 0x7F - last raises
  // it only past last. For 'A' to 'Z' the addends are 0x3F and 0x25: 'A' becomes 0x80 in the first
  // sum, 'Z' only 0x7F in the second.
  std::uint64_t ge_first = w + (0x80 - first) * kOnes;
  std::uint64_t gt_last = w + (0x7F - last) * kOnes;
  return ge_first & ~gt_last & kHigh;  // 0x80 in each byte within [first, last]
}

// All bytes in [p, end) must be ASCII, and they must not lie inside out, since the resize may move
// its buffer. The flag 0x80 shifted right by 2 is 0x20, the case bit, so 'A' (0x41) becomes 'a'
// (0x61).
template <bool Lower>
void append_ascii_mapped(std::string& out, const char* p, const char* end) {
  std::size_t base = out.size();
  out.resize(base + static_cast<std::size_t>(end - p));
  char* d = out.data() + base;
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if (Lower)
      w |= swar_flag_range(w, 'A', 'Z') >> 2;
    else
      w &= ~(swar_flag_range(w, 'a', 'z') >> 2);
    std::memcpy(d, &w, 8);
    p += 8;
    d += 8;
  }
  for (; p < end; ++p, ++d) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (Lower)
      *d = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    else
      *d = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
}

// Returns the first byte from 0x80 on, or end. A word with a high bit set stops the fast loop, and
// the byte loop then finds the exact place.
inline const char* ascii_run_end(const char* p, const char* end) {
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if (w & kHigh) break;
    p += 8;
  }
  while (p < end && static_cast<unsigned char>(*p) < 0x80) ++p;
  return p;
}

// Full case mapping of one character through ICU, language-neutral (root
// locale), with no surrounding context.
template <bool Lower>
void append_full_mapping(std::string& out, char32_t c) {
  // The caller must have ruled out surrogates and values above U+10FFFF, because the unsafe macro
  // checks nothing. One character takes at most two units here.
  UChar src[2];
  int32_t src_len = 0;
  U16_APPEND_UNSAFE(src, src_len, static_cast<UChar32>(c));
  UChar dst[8];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = Lower ? u_strToLower(dst, 8, src, src_len, "", &status)
                    : u_strToUpper(dst, 8, src, src_len, "", &status);
  // When ICU fails, the character is appended unmapped, so no text is lost.
  if (U_FAILURE(status) || n > 8) {
    append_utf8(out, c);
    return;
  }
  for (int32_t i = 0; i < n;) {
    UChar32 cp;
    U16_NEXT(dst, i, n, cp);
    append_utf8(out, static_cast<char32_t>(cp));
  }
}

inline bool is_cased(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASED); }
inline bool is_case_ignorable(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASE_IGNORABLE);
}

// The code point that ends just before byte `pos` of valid-ish UTF-8.
inline Decoded decode_before(std::string_view s, std::size_t pos) {
  // Needs pos > 0. Steps back over at most three continuation bytes, then decodes forwards; the
  // result counts only if it ends exactly at pos. With a stray 0x80 after 'a', the decoded 'a'
  // ends one byte short, so the stray byte is reported alone as U+FFFD.
  std::size_t start = pos - 1;
  while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  Decoded d = decode_at(s, start);
  if (start + d.len != pos) return {U'\uFFFD', 1};
  return d;
}

// Final_Sigma: a capital sigma preceded by a cased letter and not followed by
// one, case-ignorable characters skipped on both sides.
bool is_final_sigma(std::string_view s, std::size_t at, std::size_t len) {
  bool cased_before = false;
  for (std::size_t i = at; i > 0;) {
    Decoded d = decode_before(s, i);
    i -= d.len;
    if (is_case_ignorable(d.cp)) continue;
    cased_before = is_cased(d.cp);
    break;
  }
  // A sigma standing alone or starting a word takes the ordinary small form.
  if (!cased_before) return false;
  for (std::size_t i = at + len; i < s.size();) {
    Decoded d = decode_at(s, i);
    i += d.len;
    if (is_case_ignorable(d.cp)) continue;
    // The first character that is not case-ignorable decides, so a space or a full stop after the
    // sigma makes it final.
    return !is_cased(d.cp);
  }
  return true;
}

// Each round copies one ASCII run, possibly empty, and then all characters up to the next ASCII
// byte. The reserve is only a first guess, since some mappings lengthen the text.
template <bool Lower>
std::string map_case(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const char* begin = s.data();
  const char* end = begin + s.size();
  const char* p = begin;
  while (p < end) {
    const char* run = ascii_run_end(p, end);
    append_ascii_mapped<Lower>(out, p, run);
    p = run;
    while (p < end && static_cast<unsigned char>(*p) >= 0x80) {
      std::size_t at = static_cast<std::size_t>(p - begin);
      Decoded d = decode_at(s, at);
      // A U+FFFD really present in the text is the bytes EF BF BD; any other decode to U+FFFD
      // means bad bytes. Length alone is not enough, as a cut-off four-byte sequence can also be
      // three bytes long, but testing it first keeps memcmp inside the text.
      bool valid = !(d.cp == U'\uFFFD' && !(d.len == 3 && std::memcmp(p, "\xEF\xBF\xBD", 3) == 0));
      if (!valid) {
        out.append(p, d.len);  // bytes that are not UTF-8 pass through untouched
      } else if (Lower && d.cp == U'\u03A3') {
        // Sigma is handled here because append_lower sees no neighbours. CF 82 is the final form
        // and CF 83 the ordinary one.
        out.append(is_final_sigma(s, at, d.len) ? "\xCF\x82" : "\xCF\x83");
      } else if (Lower) {
        append_lower(out, d.cp);
      } else {
        append_upper(out, d.cp);
      }
      p += d.len;
    }
  }
  return out;
}

}  // namespace

bool is_white_space(char32_t c) {
  if (c < 0x80) return ascii_space(static_cast<unsigned char>(c));
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_alphabetic(char32_t c) {
  // Setting 0x20 folds capitals onto small letters without letting neighbours in: '@' becomes
  // 0x60, just below 'a', and '[' becomes 0x7B, just above 'z'.
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  int8_t t = u_charType(static_cast<UChar32>(c));
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

bool is_lowercase(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}

bool is_uppercase(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}

bool is_grapheme_extend(char32_t c) {
  // U+0300 is the first character with this property, so lower ones need no lookup.
  if (c < 0x300) return false;
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND);
}

// The views point at string literals and stay valid for the whole run.
std::string_view general_category(char32_t c) {
  if (c > 0x10FFFF) return "Cn";
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_UPPERCASE_LETTER: return "Lu";
    case U_LOWERCASE_LETTER: return "Ll";
    case U_TITLECASE_LETTER: return "Lt";
    case U_MODIFIER_LETTER: return "Lm";
    case U_OTHER_LETTER: return "Lo";
    case U_NON_SPACING_MARK: return "Mn";
    case U_ENCLOSING_MARK: return "Me";
    case U_COMBINING_SPACING_MARK: return "Mc";
    case U_DECIMAL_DIGIT_NUMBER: return "Nd";
    case U_LETTER_NUMBER: return "Nl";
    case U_OTHER_NUMBER: return "No";
    case U_SPACE_SEPARATOR: return "Zs";
    case U_LINE_SEPARATOR: return "Zl";
    case U_PARAGRAPH_SEPARATOR: return "Zp";
    case U_CONTROL_CHAR: return "Cc";
    case U_FORMAT_CHAR: return "Cf";
    case U_PRIVATE_USE_CHAR: return "Co";
    case U_SURROGATE: return "Cs";
    case U_DASH_PUNCTUATION: return "Pd";
    case U_START_PUNCTUATION: return "Ps";
    case U_END_PUNCTUATION: return "Pe";
    case U_CONNECTOR_PUNCTUATION: return "Pc";
    case U_OTHER_PUNCTUATION: return "Po";
    case U_MATH_SYMBOL: return "Sm";
    case U_CURRENCY_SYMBOL: return "Sc";
    case U_MODIFIER_SYMBOL: return "Sk";
    case U_OTHER_SYMBOL: return "So";
    case U_INITIAL_PUNCTUATION: return "Pi";
    case U_FINAL_PUNCTUATION: return "Pf";
    default: return "Cn";
  }
}

// i moves by whole characters, so the cut never splits one. Text of nothing but white space gives
// an empty view.
std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (!ascii_space(b)) break;
      ++i;
      continue;
    }
    Decoded d = decode_at(s, i);
    if (!is_white_space(d.cp) || d.cp == U'\uFFFD') break;
    i += d.len;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0) {
    unsigned char b = static_cast<unsigned char>(s[n - 1]);
    if (b < 0x80) {
      if (!ascii_space(b)) break;
      --n;
      continue;
    }
    // A no-break space, C2 A0, ends in a continuation byte, so the whole character has to be found
    // backwards before n drops by 2.
    Decoded d = decode_before(s, n);
    if (!is_white_space(d.cp) || d.cp == U'\uFFFD') break;
    n -= d.len;
  }
  return s.substr(0, n);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::string to_lower(std::string_view s) { return map_case<true>(s); }
std::string to_upper(std::string_view s) { return map_case<false>(s); }

void append_lower(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(ascii_lower(static_cast<char>(c)));
    return;
  }
  // append_utf8 turns these into U+FFFD, and ICU is not asked about them.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return append_utf8(out, c);
  if (c == U'\u03A3') {  // no context: never final
    out.append("\xCF\x83");
    return;
  }
  // U+0130 is the only character whose language-neutral full lowercase
  // mapping differs from the simple one (the tests check this against ICU).
  if (c == U'\u0130') {
    // A small i followed by U+0307, the combining dot above.
    out.append("i\xCC\x87");
    return;
  }
  append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
}

void append_upper(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c));
    return;
  }
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return append_utf8(out, c);
  // Unlike lower-casing, many capitals need the full mapping: U+00DF becomes "SS", which a
  // one-to-one lookup cannot give.
  append_full_mapping<false>(out, c);
}

}  // namespace text
