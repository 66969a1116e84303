// Walking a source character by character, with byte offsets. Private to the
// math library; the decoding itself is the text library's.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "text/utf8.hpp"

namespace math::detail {

struct SourceChar {
  std::size_t at;  // byte offset of the character
  char32_t ch;
};

// Calls `fn(ch)` for every character; each maximal ill-formed subpart counts
// as one U+FFFD.
template <class Fn>
void for_each_char(std::string_view s, Fn&& fn) {
  for (std::size_t i = 0; i < s.size();) {
    const auto d = text::decode_at(s, i);
    fn(d.cp);
    i += d.len;
  }
}

inline std::size_t count_chars(std::string_view s) {
  std::size_t n = 0;
  for_each_char(s, [&](char32_t) { ++n; });
  return n;
}

inline std::vector<SourceChar> decode_source(std::string_view s) {
  std::vector<SourceChar> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto d = text::decode_at(s, i);
    out.push_back({i, d.cp});
    i += d.len;
  }
  return out;
}

}  // namespace math::detail
