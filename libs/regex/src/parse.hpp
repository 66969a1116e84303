// Pattern text to parse tree, by recursive descent bounded by the nesting
// limit. Every syntax error carries the offset of the first character not
// yet consumed (the pattern's length once all are consumed).
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "regex/error.hpp"
#include "regex/program.hpp"

namespace regex::parse {

struct Node {
  enum class Kind { Empty, Char, Any, Class, Start, End, WordBoundary, Group, Concat, Alternation, Repeat };

  Kind kind = Kind::Empty;
  char32_t ch = 0;               // Char
  std::vector<Item> items;       // Class
  bool flag = false;             // Class: negated; WordBoundary: boundary; Group: capturing; Repeat: greedy
  std::size_t index = 0;         // Group: group number
  std::size_t min = 0;           // Repeat
  std::optional<std::size_t> max;  // Repeat; absent is unbounded
  std::vector<Node> children;    // Group and Repeat: the inner node; Concat, Alternation: the members
};

class Parser {
 public:
  explicit Parser(std::string_view pattern);

  // The whole pattern: an alternation that must consume every character.
  std::expected<Node, Error> parse_all();

  std::expected<Node, Error> alternation(std::size_t depth);
  std::expected<Node, Error> concat(std::size_t depth);

  std::size_t groups() const { return groups_; }

 private:
  std::expected<Node, Error> atom(std::size_t depth);
  std::expected<Node, Error> klass();
  std::expected<Node, Error> group(std::size_t depth);
  // Reads a quantifier at the current position if there is one.
  struct Quantifier {
    std::size_t min;
    std::optional<std::size_t> max;
  };
  std::optional<Quantifier> quantifier();

  bool at_end() const { return pos_ >= chars_.size(); }
  char32_t peek(std::size_t ahead = 0) const {
    return pos_ + ahead < chars_.size() ? chars_[pos_ + ahead].second : char32_t{0xFFFFFFFF};
  }
  std::size_t offset() const { return at_end() ? pattern_len_ : chars_[pos_].first; }
  Error fail(Reason reason) const { return Error::invalid(offset(), reason); }

  std::vector<std::pair<std::size_t, char32_t>> chars_;
  std::size_t pos_ = 0;
  std::size_t groups_ = 0;
  std::size_t pattern_len_ = 0;
};

}  // namespace regex::parse
