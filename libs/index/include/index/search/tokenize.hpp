// The one tokenizer for indexed text and query words: cuts a text into
// lower-cased word tokens with their byte ranges in the text.
//
// A word character is Alphabetic or numeric (Nd, Nl, No); kana and CJK
// ideographs stand alone; runs of more than 64 characters are dropped whole.
// Lower-casing is per character, without context. Never fails; bytes that
// are not UTF-8 count as non-word characters.
//
// `for_each_token` is the allocation-free form used on hot paths: it hands
// each token's lower-cased text (a view valid only during the call) and byte
// range to a callback.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "text/ascii.hpp"
#include "text/ascii_masks.hpp"

namespace vt::index::search::tokenize {

inline constexpr std::size_t MAX_TOKEN_CHARS = 64;

struct Token {
  std::string text;
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const Token&) const = default;
};

std::vector<Token> tokens(std::string_view text);

// Appends the token for text[start, end) unless it has 0 or more than 64
// characters.
void push(std::vector<Token>& out, std::string_view text, std::size_t start, std::size_t end);

namespace detail {

enum Class : std::uint8_t { NonWord = 0, Word = 1, Standalone = 2 };

// `word`: 0 for a byte that is not an ASCII word character (bytes from 0x80
// on included), 1 for a lower-case letter or digit, 2 for an upper-case
// letter.
struct AsciiTables {
  std::array<std::uint8_t, 256> word{};
  std::array<char, 128> lower{};
  constexpr AsciiTables() {
    for (int c = 0; c < 128; ++c) {
      bool w = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
      word[c] = (c >= 'A' && c <= 'Z') ? 2 : w ? 1 : 0;
      lower[c] = text::ascii_lower(static_cast<char>(c));
    }
  }
};
inline constexpr AsciiTables ASCII{};

// Eight bytes read as one little-endian word: `word` has the high bit set in
// each byte that is an ASCII letter or digit, `upper` in each capital.
struct Kinds8 {
  std::uint64_t word;
  std::uint64_t upper;
};
inline constexpr std::uint64_t ONES = 0x0101010101010101ull;
inline constexpr std::uint64_t HIGHS = 0x8080808080808080ull;
inline Kinds8 kinds8(std::uint64_t w) {
  // With the high bits cleared no byte carries into the next: a byte's high
  // bit is then set exactly when its value is at least `c`.
  const std::uint64_t x = w & ~HIGHS;
  auto at_least = [x](unsigned c) { return x + ONES * (0x80u - c); };
  const std::uint64_t ascii = ~w & HIGHS;
  const std::uint64_t digit = at_least('0') & ~at_least('9' + 1);
  const std::uint64_t upper = at_least('A') & ~at_least('Z' + 1);
  const std::uint64_t lower = at_least('a') & ~at_least('z' + 1);
  return {(digit | upper | lower) & ascii, upper & ascii};
}

// The end of the stretch of ASCII letters and digits from `j` on, or-ing
// into `kinds` 2 when it holds a capital (1 is already there).
inline std::size_t ascii_word_end(std::string_view s, std::size_t j, std::uint8_t& kinds) {
  const std::size_t n = s.size();
  if constexpr (std::endian::native == std::endian::little) {
    for (; j + 8 <= n; j += 8) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + j, 8);
      const Kinds8 k = kinds8(w);
      const std::uint64_t stop = ~k.word & HIGHS;
      if (stop == 0) {
        if (k.upper) kinds |= 2;
        continue;
      }
      const unsigned bit = static_cast<unsigned>(__builtin_ctzll(stop));
      if (k.upper & ((std::uint64_t{1} << bit) - 1)) kinds |= 2;
      return j + bit / 8;
    }
  }
  for (std::uint8_t k; j < n && (k = ASCII.word[static_cast<unsigned char>(s[j])]) != 0; ++j) kinds |= k;
  return j;
}

// One character at `pos` (pos < text.size(), not ASCII): code point and
// length; an ill-formed sequence is one byte with code point U+FFFD.
struct Step {
  char32_t cp;
  std::size_t len;
};
Step step(std::string_view text, std::size_t pos);
Class classify(char32_t cp);
void append_lower(std::string& out, char32_t cp);

}  // namespace detail

// Calls emit(std::string_view lowered, std::size_t start, std::size_t end)
// for every token in order. `scratch` is the reused buffer.
template <class Emit>
void for_each_token(std::string_view s, std::string& scratch, Emit&& emit) {
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::size_t run_start = none;
  std::size_t run_chars = 0;
  const std::size_t n = s.size();
  std::size_t i = 0;
  auto close_run = [&](std::size_t at) {
    if (run_start != none) {
      if (run_chars <= MAX_TOKEN_CHARS) emit(std::string_view(scratch), run_start, at);
      run_start = none;
    }
  };
  // Hands over an ASCII token that is followed by an ASCII byte that is not
  // a letter or digit, or by the end: as it stands when it has no capitals,
  // else lower-cased on the stack.
  auto emit_ascii = [&] [[gnu::always_inline]] (std::size_t from, std::size_t to, bool capitals) {
    const std::size_t len = to - from;
    if (!capitals) {
      emit(s.substr(from, len), from, to);
    } else {
      char lowered[MAX_TOKEN_CHARS];
      for (std::size_t k = 0; k < len; ++k) lowered[k] = detail::ASCII.lower[static_cast<unsigned char>(s[from + k])];
      emit(std::string_view(lowered, len), from, to);
    }
  };
  while (i < n) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80 && run_start == none) {
      // Outside a run, 64 bytes at a time: every token that ends inside the
      // window before its first byte from 0x80 on is whole ASCII. The
      // general path below takes over at a token the window cuts, or at
      // the first byte from 0x80 on.
      const std::size_t avail = n - i;
      text::AsciiMasks w;
      if (avail >= 64) {
        w = text::ascii_masks64(s.data() + i);
      } else {
        char padded[64] = {};  // zero bytes end a token as the text's end does
        std::memcpy(padded, s.data() + i, avail);
        w = text::ascii_masks64(padded);
      }
      const unsigned limit = w.high ? static_cast<unsigned>(__builtin_ctzll(w.high))
                                    : static_cast<unsigned>(avail < 64 ? avail : 64);
      const std::uint64_t word = limit < 64 ? w.alnum & ((std::uint64_t{1} << limit) - 1) : w.alnum;
      std::uint64_t rest = word;
      unsigned done = limit;
      while (rest) {
        const unsigned from = static_cast<unsigned>(__builtin_ctzll(rest));
        const std::uint64_t after = ~word >> from;
        const unsigned to = after ? from + static_cast<unsigned>(__builtin_ctzll(after)) : 64;
        // Past `limit` lies a byte from 0x80 on (which may continue the
        // word) or the window's end; at `avail` the text ends (a token
        // ending the window and the text at once is left to the general
        // path too).
        if (to == 64 || (to >= limit && to != avail)) {
          done = from;
          break;
        }
        const std::uint64_t bits = (std::uint64_t{1} << to) - (std::uint64_t{1} << from);
        emit_ascii(i + from, i + to, (w.upper & bits) != 0);
        rest = word & ~((std::uint64_t{1} << to) - 1);
      }
      i += done;
      if (i >= n) break;
      b = static_cast<unsigned char>(s[i]);
      if (done == limit) continue;
    }
    if (b < 0x80) {
      if (detail::ASCII.word[b]) {
        // A stretch of ASCII word characters in one go.
        std::uint8_t kinds = detail::ASCII.word[b];
        const std::size_t j = detail::ascii_word_end(s, i + 1, kinds);
        if (run_start == none && (j == n || static_cast<unsigned char>(s[j]) < 0x80)) {
          // The whole token is ASCII (the usual case): handed over as it
          // stands when it has no capitals, else lower-cased on the stack.
          if (j - i <= MAX_TOKEN_CHARS) emit_ascii(i, j, (kinds & 2) != 0);
          i = j;
          continue;
        }
        if (run_start == none) {
          run_start = i;
          run_chars = 0;
          scratch.clear();
        }
        std::size_t len = j - i;
        if (run_chars + len <= MAX_TOKEN_CHARS) {
          std::size_t old = scratch.size();
          scratch.resize(old + len);
          char* out = scratch.data() + old;
          for (std::size_t k = 0; k < len; ++k) out[k] = detail::ASCII.lower[static_cast<unsigned char>(s[i + k])];
        }
        run_chars += len;
        i = j;
        continue;
      }
      close_run(i);
      ++i;
      continue;
    }
    detail::Step st = detail::step(s, i);
    detail::Class cls = detail::classify(st.cp);
    if (cls == detail::NonWord) {
      close_run(i);
    } else if (cls == detail::Standalone) {
      close_run(i);
      scratch.clear();
      detail::append_lower(scratch, st.cp);
      emit(std::string_view(scratch), i, i + st.len);
    } else {
      if (run_start == none) {
        run_start = i;
        run_chars = 0;
        scratch.clear();
      }
      if (++run_chars <= MAX_TOKEN_CHARS) detail::append_lower(scratch, st.cp);
    }
    i += st.len;
  }
  close_run(n);
}

}  // namespace vt::index::search::tokenize
