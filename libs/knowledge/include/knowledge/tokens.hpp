// Index terms: the words of a text, lower-cased, without stop words, stemmed.
//
// A word is a maximal run of alphanumeric characters (Unicode Alphabetic or
// Numeric); every other character separates words. Words of 2 to 64
// characters (Unicode scalar values) are kept, lower-cased with the full
// mapping (final sigma included), dropped when they are one of the stop
// words, then stemmed. Everything here is pure and total: any bytes give a
// result (bytes that are not UTF-8 separate words).
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace knowledge::tokens {

inline constexpr std::size_t kShortestToken = 2;
inline constexpr std::size_t kLongestToken = 64;
inline constexpr std::size_t kMaxQueryTerms = 64;

struct Token {
  std::string term;       // lower-cased and stemmed
  std::size_t start = 0;  // byte range of the word as written
  std::size_t end = 0;
  friend bool operator==(const Token&, const Token&) = default;
};

// Walks the words of a text as written, those of 2 to 64 characters, one at
// a time; `term_of` turns each into its term.
//
// `next` reads 64 bytes at a time and finds the ends of plain ASCII words
// from a bit per byte; a word that touches a byte beyond ASCII, or does not
// end inside the bytes read, is walked by `next_bytewise`, which gives the
// same words a byte at a time (either can be called at any point).
class WordScanner {
 public:
  explicit WordScanner(std::string_view text) : text_(text) {}
  bool next();
  bool next_bytewise();
  std::string_view word() const { return std::string_view(text_.data() + start_, end_ - start_); }
  std::size_t start() const { return start_; }
  std::size_t end() const { return end_; }
  bool ascii() const { return ascii_; }  // the word is all ASCII

 private:
  void load(std::size_t at);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  bool ascii_ = true;
  // Of the 64 bytes from `base_` (none past the text's end): a bit for each
  // ASCII letter or digit, and one for each byte beyond ASCII.
  std::size_t base_ = 0;
  std::uint64_t alnum_ = 0;
  std::uint64_t high_ = 0;
  bool loaded_ = false;
};

inline bool WordScanner::next() {
  const std::size_t n = text_.size();
  while (pos_ < n) {
    if (!loaded_ || pos_ >= base_ + 64 || pos_ < base_) load(pos_);
    const unsigned shift = static_cast<unsigned>(pos_ - base_);
    const std::uint64_t wordish = (alnum_ | high_) >> shift;
    if (wordish == 0) {
      // Nothing but ASCII separators up to the end of the bytes read.
      pos_ = std::min(base_ + 64, n);
      continue;
    }
    const unsigned s = static_cast<unsigned>(std::countr_zero(wordish));
    const unsigned at = shift + s;
    // The first clear bit ends the ASCII run (bits shifted in are clear).
    const unsigned end = at + static_cast<unsigned>(std::countr_zero(~(alnum_ >> at)));
    // (Both ends tested at once: whether a word ends inside the bytes read
    // follows no pattern.)
    const std::uint64_t ends = (high_ >> at) | ((high_ >> (end & 63)) & std::uint64_t{end < 64});
    if ((ends & 1) != 0) {
      // A character beyond ASCII at the start or the end: walked byte-wise.
      pos_ = base_ + at;
      return next_bytewise();
    }
    const std::size_t from = base_ + at;
    if (end == 64 && from + (64 - at) < n) {
      // The word goes on into the next 64 bytes: read them; one that also
      // fills those, or meets a byte beyond ASCII, is walked byte-wise.
      load(base_ + 64);
      const unsigned more = static_cast<unsigned>(std::countr_zero(~alnum_));
      if (more == 64 || ((high_ >> more) & 1) != 0) {
        pos_ = from;
        return next_bytewise();
      }
      pos_ = base_ + more;
    } else {
      pos_ = base_ + end;
    }
    const std::size_t length = pos_ - from;
    if (length < kShortestToken || length > kLongestToken) continue;
    start_ = from;
    end_ = pos_;
    ascii_ = true;
    return true;
  }
  return false;
}

// The term of a word as written (`ascii` when it is all ASCII) into `out`;
// false for a stop word.
bool term_of(std::string_view word, bool ascii, std::string& out);

// Walks the terms of a text one at a time without allocating per term; the
// viewed term lives until the next call of `next`.
class TermScanner {
 public:
  explicit TermScanner(std::string_view text) : words_(text) {}
  bool next();
  std::string_view term() const { return buffer_; }
  std::size_t start() const { return words_.start(); }
  std::size_t end() const { return words_.end(); }

 private:
  WordScanner words_;
  std::string buffer_;
};

std::vector<Token> tokenize(std::string_view text);

// The index form of one lower-cased word (the caller lower-cases).
std::string stem(std::string_view word);

// The distinct terms of a question in order of first appearance, at most 64.
std::vector<std::string> query_terms(std::string_view question);

// Whether a lower-cased word is one of the stop words.
bool is_stop_word(std::string_view word);

}  // namespace knowledge::tokens
