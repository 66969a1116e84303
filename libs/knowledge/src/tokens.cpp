/*
 * Cuts text into words and turns them into the terms that are searched for. WordScanner finds the
 * next word by its byte range, term_of lower-cases it, rejects stop words and stems the rest, and
 * TermScanner repeats the two until a term comes out. tokenize and query_terms both draw on
 * TermScanner, so a note and a question yield the same term for the same word. The offsets refer
 * to the original text, while the term itself may be shorter or spelt differently.
 */
#include "knowledge/tokens.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "text/ascii.hpp"
#include "text/ascii_masks.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace knowledge::tokens {

namespace {

// Compared as whole texts after lower-casing, before stemming. The
// contraction fragments are here because an apostrophe separates words.
constexpr auto kStopWords = std::to_array<std::string_view>({
    "the",   "and",   "for",   "are",  "but",  "not",  "you",  "all",  "any",  "can",  "had",  "her",
    "was",   "one",   "our",   "out",  "has",  "have", "his",  "how",  "its",  "may",  "who",  "did",
    "get",   "she",   "him",   "too",  "use",  "that", "this", "with", "from", "they", "will", "would",
    "there", "their", "what",  "about", "which", "when", "were", "been", "than", "then", "them", "these",
    "those", "into",  "some",  "such", "your", "also", "does", "doesn", "don", "isn",  "aren", "wasn",
    "didn",  "ll",    "ve",    "is",   "it",   "of",   "to",   "in",   "on",   "at",   "as",   "be",
    "by",    "or",    "an",    "if",   "so",   "we",   "do",   "my",   "me",   "no",   "up",   "he",
    "am",    "us",
});
// Any word added or removed has to be matched by this count, or the build fails.
static_assert(kStopWords.size() == 86);

// Has to be at least the length of the longest word in the list; is_stop_word turns away longer
// ones unseen.
constexpr std::size_t kLongestStopWord = 5;

// A text of at most 5 bytes as one number: its bytes, then its length.
constexpr std::uint64_t packed(std::string_view w) {
  // "be" becomes 0x6265 with a 2 in the top byte. Five bytes fill only the low 40 bits, so the
  // length never overlaps the text.
  std::uint64_t v = 0;
  for (char c : w) v = (v << 8) | static_cast<unsigned char>(c);
  return v | (std::uint64_t{w.size()} << 56);
}

constexpr auto kPackedStopWords = [] {
  std::array<std::uint64_t, kStopWords.size()> out{};
  for (std::size_t i = 0; i < kStopWords.size(); ++i) out[i] = packed(kStopWords[i]);
  // The binary search in is_stop_word needs this order, which is by length first and then by
  // bytes.
  std::sort(out.begin(), out.end());
  return out;
}();

bool is_word_char(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return text::is_alphanumeric(c);
}

bool is_alpha(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return text::is_alphabetic(c);
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The last character of a valid UTF-8 text and where it starts.
struct Last {
  char32_t cp = 0;
  std::size_t at = 0;
};
Last last_char(std::string_view s) {
  // The text must not be empty, or the subtraction wraps; undouble makes sure of that before both
  // of its calls.
  std::size_t at = s.size() - 1;
  while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
  return {text::decode_at(s, at).cp, at};
}

// After the -ing, -ed and -ly rules: "runn" -> "run". Works in place.
void undouble(std::string& rest) {
  if (rest.empty()) return;
  Last a = last_char(rest);
  if (a.at == 0) return;
  Last b = last_char(std::string_view(rest).substr(0, a.at));
  // Doubled l, s and z stay, so "falling" gives "fall" and "missing" gives "miss". Digits and
  // other non-letters are left alone too.
  if (a.cp != b.cp || a.cp == 'l' || a.cp == 's' || a.cp == 'z' || !is_alpha(a.cp)) return;
  rest.resize(a.at);
}

// The rules in order; the first that applies decides. A suffix whose
// length condition fails lets the later rules try.
void stem_in_place(std::string& w) {
  if (w.empty()) return;
  // Measures in characters what would be left without the suffix. It must be asked only after
  // ends_with has succeeded, since the subtraction would wrap on a shorter word.
  auto long_enough = [&](std::size_t suffix, std::size_t min_chars) {
    return char_count(std::string_view(w).substr(0, w.size() - suffix)) >= min_chars;
  };
  auto replace = [&](std::size_t suffix, std::string_view with) {
    w.resize(w.size() - suffix);
    w.append(with);
  };
  // "stories" becomes "story". "ties" would leave a single letter, so it falls through to the last
  // rule and becomes "tie".
  if (ends_with(w, "ies") && long_enough(3, 3)) return replace(3, "y");
  // "potatoes" becomes "potato", while "shoes" leaves only two letters here and ends as "shoe" by
  // the last rule.
  if (ends_with(w, "oes") && long_enough(3, 3)) return replace(3, "o");
  if (ends_with(w, "sses")) return replace(4, "ss");
  // "running" becomes "runn" and then "run"; "bring" would leave two letters and stays. A stem
  // need not be a word: "string" becomes "str".
  if (ends_with(w, "ing") && long_enough(3, 3)) {
    replace(3, "");
    return undouble(w);
  }
  if ((ends_with(w, "ed") || ends_with(w, "ly")) && long_enough(2, 3)) {
    replace(2, "");
    return undouble(w);
  }
  if (ends_with(w, "s") && long_enough(1, 3)) {
    // The length condition guarantees that this byte exists. Words such as "analysis", "class" and
    // "status" keep their s.
    const char before = w[w.size() - 2];
    if (before != 'i' && before != 's' && before != 'u') return replace(1, "");
  }
}

}  // namespace

// Expects lower case. The length test also keeps longer words out of packed, where their bytes
// would run into the length.
bool is_stop_word(std::string_view word) {
  if (word.size() > kLongestStopWord) return false;
  return std::binary_search(kPackedStopWords.begin(), kPackedStopWords.end(), packed(word));
}

std::string stem(std::string_view word) {
  std::string w(word);
  stem_in_place(w);
  return w;
}

namespace {

// 1 for the ASCII letters and digits, 2 for the bytes that start or
// continue a character beyond ASCII, 0 for the other ASCII bytes.
constexpr auto kByteClass = [] {
  std::array<std::uint8_t, 256> out{};
  for (int c = 0; c < 256; ++c) {
    if (c >= 0x80) {
      out[c] = 2;
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out[c] = 1;
    }
  }
  return out;
}();

}  // namespace

// Resumes at pos_ and, on success, leaves it just past the word found. Words outside the length
// limits are passed over within the same call.
bool WordScanner::next_bytewise() {
  const std::size_t n = text_.size();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
  std::size_t pos = pos_;
  while (pos < n) {
    // Skip separators.
    while (pos < n) {
      const std::uint8_t k = kByteClass[bytes[pos]];
      if (k == 1) break;
      if (k == 0) {
        ++pos;
        continue;
      }
      auto d = text::decode_at(text_, pos);
      if (is_word_char(d.cp)) break;
      // Advances even if nothing could be decoded, so the loop cannot stall.
      pos += std::max<std::size_t>(d.len, 1);
    }
    if (pos >= n) break;
    // One word: its range, its length in characters, whether it is ASCII.
    const std::size_t start = pos;
    std::size_t chars = 0;
    bool ascii = true;
    // ASCII runs and single wider characters alternate until a separator: "naïve2" is read as
    // "na", "ï", "ve2", giving 6 characters in 7 bytes with `ascii` false.
    for (;;) {
      // A run of ASCII letters and digits first.
      const std::size_t run = pos;
      while (pos < n && kByteClass[bytes[pos]] == 1) ++pos;
      chars += pos - run;
      if (pos >= n || kByteClass[bytes[pos]] == 0) break;
      auto d = text::decode_at(text_, pos);
      // A character beyond ASCII that is no letter or digit ends the word; it is not consumed here
      // but skipped as a separator on the next round.
      if (!is_word_char(d.cp)) break;
      pos += d.len;
      ascii = false;
      ++chars;
    }
    // The limits are in characters and both inclusive. `pos` already stands past the rejected
    // word, so the search simply goes on.
    if (chars < kShortestToken || chars > kLongestToken) continue;
    pos_ = pos;
    start_ = start;
    end_ = pos;
    ascii_ = ascii;
    return true;
  }
  pos_ = pos;
  return false;
}

// Fills the masks for up to 64 bytes from `at`, bit i standing for byte at + i. `at` must not lie
// past the end of the text, or the count wraps.
void WordScanner::load(std::size_t at) {
  const std::size_t n = text_.size();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
  base_ = at;
  alnum_ = 0;
  high_ = 0;
  loaded_ = true;
  const std::size_t count = std::min<std::size_t>(64, n - at);
  if (count == 64) {
    const text::AsciiMasks m = text::ascii_masks64(text_.data() + at);
    alnum_ = m.alnum;
    high_ = m.high;
    return;
  }
  // The fixed-size routine above reads a full 64 bytes, so a shorter tail is classified byte by
  // byte. Bits past the end stay 0 in both masks, just like separators.
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t k = kByteClass[bytes[at + i]];
    alnum_ |= std::uint64_t{k == 1} << i;
    high_ |= std::uint64_t{k == 2} << i;
  }
}

bool term_of(std::string_view word, bool ascii, std::string& out) {
  if (ascii) {
    out.assign(word);
    for (char& c : out) c = text::ascii_lower(c);
  } else {
    out = text::to_lower(word);
  }
  // Has to come before stemming: "does" would become "doe" and no longer match the list. On a
  // rejected word `out` still holds its lower-case form.
  if (is_stop_word(out)) return false;
  stem_in_place(out);
  return true;
}

// Each call overwrites the one buffer, so callers copy a term they want to keep.
bool TermScanner::next() {
  while (words_.next()) {
    if (term_of(words_.word(), words_.ascii(), buffer_)) return true;
  }
  return false;
}

std::vector<Token> tokenize(std::string_view text) {
  std::vector<Token> out;
  TermScanner scan(text);
  while (scan.next()) out.push_back({std::string(scan.term()), scan.start(), scan.end()});
  return out;
}

std::vector<std::string> query_terms(std::string_view question) {
  std::vector<std::string> out;
  TermScanner scan(question);
  while (out.size() < kMaxQueryTerms && scan.next()) {
    // Duplicates are compared after stemming, so "run running runs" yields one term. Terms keep
    // the order of first appearance, and only distinct ones count towards the cap.
    if (std::find(out.begin(), out.end(), scan.term()) == out.end()) out.emplace_back(scan.term());
  }
  return out;
}

}  // namespace knowledge::tokens
