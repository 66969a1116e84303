// Index terms: the words of a text, lower-cased, without stop words, stemmed.
//
// A word is a maximal run of alphanumeric characters (Unicode Alphabetic or
// Numeric); every other character separates words. Words of 2 to 64
// characters (Unicode scalar values) are kept, lower-cased with the full
// mapping (final sigma included), dropped when they are one of the stop
// words, then stemmed. Everything here is pure and total: any bytes give a
// result (bytes that are not UTF-8 separate words).
#pragma once

#include <cstddef>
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
class WordScanner {
 public:
  explicit WordScanner(std::string_view text) : text_(text) {}
  bool next();
  std::string_view word() const { return text_.substr(start_, end_ - start_); }
  std::size_t start() const { return start_; }
  std::size_t end() const { return end_; }
  bool ascii() const { return ascii_; }  // the word is all ASCII

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  bool ascii_ = true;
};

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
