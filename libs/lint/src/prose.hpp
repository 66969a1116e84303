// The prose words of a line, as the spelling vocabulary and the spelling
// rule both read them: alphabetic runs (with apostrophes, hyphens and right
// single quotation marks inside) outside inline code, wiki links, link
// targets and the tokens that are web addresses, tags or mentions.
//
// This is on the path of every open (the vocabulary of every note), so a
// `Walker` keeps its buffers from line to line, reads ASCII without
// decoding, and meets the skipped spans with a cursor as the words come in
// order. Linear in the line; nothing here fails.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "chars.hpp"

namespace lint::prose {

using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

struct Char {
  char32_t cp;
  std::size_t len;
};

inline Char char_at(std::string_view s, std::size_t i) {
  const unsigned char b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {b, 1};
  const auto d = text::decode_at(s, i);
  return {d.cp, d.len == 0 ? 1 : d.len};
}

inline bool ascii_letter(unsigned char b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; }

// The length of the letter at `i`, 0 when there is none.
inline std::size_t letter_at(std::string_view s, std::size_t i) {
  const unsigned char b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return ascii_letter(b) ? 1 : 0;
  const Char c = char_at(s, i);
  return chars::is_alpha(c.cp) ? c.len : 0;
}

// What a byte may be in a word, so that runs of ASCII go without a branch
// per kind.
enum ByteKind : std::uint8_t { kAsciiLetter = 1, kAsciiJoiner = 2, kPastAscii = 4 };

inline constexpr std::array<std::uint8_t, 256> kByteKinds = [] {
  std::array<std::uint8_t, 256> kinds{};
  for (unsigned c = 'a'; c <= 'z'; ++c) kinds[c] = kinds[c - 'a' + 'A'] = kAsciiLetter;
  kinds['\''] = kinds['-'] = kAsciiJoiner;
  for (unsigned c = 0x80; c < 256; ++c) kinds[c] = kPastAscii;
  return kinds;
}();

inline std::uint8_t kind_of(char c) { return kByteKinds[static_cast<unsigned char>(c)]; }

// Past the run of ASCII letters of `line` that starts at `i`. Eight bytes at
// a time: in each, a byte is a letter when it is below 0x80 and, with 0x20
// set, from 'a' to 'z'; the sums below stay within their bytes, so the high
// bit of each byte of `stops` marks a byte that is no letter.
inline std::size_t past_ascii_letters(std::string_view line, std::size_t i) {
  const std::size_t n = line.size();
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t x;
      std::memcpy(&x, line.data() + i, sizeof x);
      const std::uint64_t folded = (x | 0x20 * ones) & ~highs;
      const std::uint64_t from_a = folded + (0x80 - 'a') * ones;    // high bit: at least 'a'
      const std::uint64_t past_z = folded + (0x80 - 'z' - 1) * ones;  // high bit: past 'z'
      const std::uint64_t stops = (x | ~from_a | past_z) & highs;
      if (stops != 0) return i + static_cast<std::size_t>(std::countr_zero(stops) / 8);
    }
  }
  while (i < n && kind_of(line[i]) == kAsciiLetter) ++i;
  return i;
}

// Calls `visit(offset, word)` for each word of `line` in order while it
// returns true; false when it stopped the walk.
template <class Visit>
bool each_word(std::string_view line, Visit&& visit) {
  const std::size_t n = line.size();
  std::size_t i = 0;
  while (i < n) {
    while (i < n && (kind_of(line[i]) & (kAsciiLetter | kPastAscii)) == 0) ++i;
    if (i == n) break;
    const std::size_t first = letter_at(line, i);
    if (first == 0) {
      i += char_at(line, i).len;
      continue;
    }
    const std::size_t start = i;
    i += first;
    while (i < n) {
      i = past_ascii_letters(line, i);
      if (i == n) break;
      const std::uint8_t kind = kind_of(line[i]);
      if (kind == kAsciiJoiner) {
        if (i + 1 < n) {
          if (const std::size_t after = letter_at(line, i + 1)) {
            i += 1 + after;
            continue;
          }
        }
        break;
      }
      if (kind != kPastAscii) break;
      const Char c = char_at(line, i);
      if (chars::is_alpha(c.cp)) {
        i += c.len;
        continue;
      }
      if (c.cp == U'\u2019' && i + c.len < n) {
        if (const std::size_t after = letter_at(line, i + c.len)) {
          i += c.len + after;
          continue;
        }
      }
      break;
    }
    if (!visit(start, std::string_view(line.data() + start, i - start))) return false;
  }
  return true;
}

// What finding code spans needs besides the line, kept by the caller so
// that many lines reuse it.
struct CodeSpanScratch {
  Spans runs;  // (start, length) of each run of backticks
  std::vector<std::size_t> next_same;  // by run: the next run of its length
  std::vector<std::size_t> last_of_length;  // by length, while pairing
};

// Appends the backtick code spans of `line` to `out`: (start, end) over the
// opening run, the code and the closing run, in order, never overlapping.
void append_code_spans(std::string_view line, Spans& out, CodeSpanScratch& scratch);

class Walker {
 public:
  // Bytes its buffers hold.
  std::size_t room() const {
    return (spans_.capacity() + merged_.capacity() + code_.runs.capacity()) * sizeof(Spans::value_type) +
           (code_.next_same.capacity() + code_.last_of_length.capacity()) * sizeof(std::size_t);
  }

  // The spans of `line` that hold no prose; may overlap, in no order.
  const Spans& skipped_spans(std::string_view line);

  // Calls `visit(offset, word)` for each word of `line` outside the skipped
  // spans, in order, while it returns true; false when it stopped the walk.
  template <class Visit>
  bool each_prose_word(std::string_view line, Visit&& visit) {
    skipped_spans(line);
    merge_skipped(line.size());
    // Read through locals: `visit` could change the members for all the
    // compiler knows, which would have it load them again for every word.
    const auto* cursor = merged_.data();
    const auto* const end = cursor + merged_.size();
    return each_word(line, [&](std::size_t offset, std::string_view word) {
      while (cursor != end && cursor->second <= offset) ++cursor;
      if (cursor != end && cursor->first <= offset) return true;
      return visit(offset, word);
    });
  }

 private:
  // `merged_` becomes the skipped spans cut to `size`, sorted and joined
  // where they touch or overlap.
  void merge_skipped(std::size_t size);

  Spans spans_, merged_;
  CodeSpanScratch code_;
};

}  // namespace lint::prose
