// Private UTF-8 helpers of the math library: decoding a source into
// (byte offset, character) pairs and encoding characters back.
// TODO(lead): replace with text::decode_at / text::append_utf8 once they land.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace math::detail {

struct SourceChar {
  std::size_t at;  // byte offset of the character
  char32_t ch;
};

// One entry per Unicode scalar value; each maximal ill-formed subpart becomes
// one U+FFFD at its first byte.
std::vector<SourceChar> decode_source(std::string_view src);

// The number of entries `decode_source` would give.
std::size_t count_chars(std::string_view src);

void append_utf8(std::string& out, char32_t cp);

// Calls `fn(ch)` for every character of well-formed (or lossily read) UTF-8.
template <class Fn>
void for_each_char(std::string_view s, Fn&& fn);

// Length in bytes of the well-formed sequence at `s[i]`, or 0 when ill-formed;
// `len_bad` receives the length of the maximal ill-formed subpart then.
std::size_t sequence_at(std::string_view s, std::size_t i, char32_t& cp, std::size_t& len_bad);

template <class Fn>
void for_each_char(std::string_view s, Fn&& fn) {
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t cp = 0;
    std::size_t bad = 0;
    std::size_t len = sequence_at(s, i, cp, bad);
    if (len == 0) {
      fn(char32_t{0xFFFD});
      i += bad;
    } else {
      fn(cp);
      i += len;
    }
  }
}

}  // namespace math::detail
