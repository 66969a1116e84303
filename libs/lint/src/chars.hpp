// Character helpers of the linter: ASCII first, Unicode data only past it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text/ascii.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace lint::chars {

inline bool is_alpha(char32_t c) {
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return text::is_alphabetic(c);
}

inline bool is_lower(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z';
  return text::is_lowercase(c);
}

inline bool is_upper(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return text::is_uppercase(c);
}

inline bool is_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return text::is_white_space(c);
}

// Each character lower-cased with its full mapping, without context: the
// linter compares words character by character, so no Final_Sigma.
inline void append_lower(std::string& out, std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(text::ascii_lower(static_cast<char>(b)));
      ++i;
      continue;
    }
    const auto d = text::decode_at(s, i);
    text::append_lower(out, d.cp);
    i += d.len == 0 ? 1 : d.len;
  }
}

inline std::string lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  append_lower(out, s);
  return out;
}

inline std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// `s` cut to at most `limit` bytes at a character boundary.
inline std::string_view cut(std::string_view s, std::size_t limit) {
  if (s.size() <= limit) return s;
  std::size_t n = limit;
  while (n > 0 && !text::is_char_boundary(s, n)) --n;
  return s.substr(0, n);
}

// Decodes `s` into code points, appending to `out`.
inline void decode_all(std::u32string& out, std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto d = text::decode_at(s, i);
    out.push_back(d.cp);
    i += d.len == 0 ? 1 : d.len;
  }
}

}  // namespace lint::chars
