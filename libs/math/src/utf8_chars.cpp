/*
 * Reads UTF-8 one sequence at a time and writes code points back as UTF-8. sequence_at is the only
 * decoder: decode_source and the for_each_char loop under count_chars both step by its result, or
 * by len_bad when it returns 0, so the two agree on how many characters a source has. Each step is
 * at least one byte, so ill-formed input cannot stall either loop.
 */
#include "utf8_chars.hpp"

namespace math::detail {

std::size_t sequence_at(std::string_view s, std::size_t i, char32_t& cp, std::size_t& len_bad) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t need = 0;
  // These bounds apply to the second byte alone; later ones take 80 to BF. E0 and F0 raise lo to
  // refuse overlong forms, ED lowers hi to refuse surrogates, and F4 lowers hi to stop at
  // U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    len_bad = 1;
    return 0;
  }
  std::size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= s.size()) break;
    const auto b = static_cast<unsigned char>(s[i + k]);
    const unsigned char l = (k == 1) ? lo : 0x80, h = (k == 1) ? hi : 0xBF;
    if (b < l || b > h) break;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (k <= need) {
    // k counts the lead byte and the continuation bytes accepted before the break. For E2 82 41 it
    // is 2, so the next read starts at 41 and the letter A is kept.
    len_bad = k;
    return 0;
  }
  return need + 1;
}

std::vector<SourceChar> decode_source(std::string_view src) {
  std::vector<SourceChar> out;
  // Every entry consumes at least one byte, so the byte count is an upper bound and the vector
  // never reallocates.
  out.reserve(src.size());
  std::size_t i = 0;
  while (i < src.size()) {
    char32_t cp = 0;
    std::size_t bad = 0;
    const std::size_t len = sequence_at(src, i, cp, bad);
    if (len == 0) {
      out.push_back({i, 0xFFFD});
      i += bad;
    } else {
      out.push_back({i, cp});
      i += len;
    }
  }
  return out;
}

std::size_t count_chars(std::string_view src) {
  std::size_t n = 0;
  for_each_char(src, [&](char32_t) { ++n; });
  return n;
}

void append_utf8(std::string& out, char32_t cp) {
  // Surrogates and values above 10FFFF have no UTF-8 form, so they are replaced before the length
  // is chosen.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace math::detail
