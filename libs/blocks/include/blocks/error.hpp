// The blocks component's one error type and the result of an edit.
//
// Every edit is pure: it returns the whole new text (`Edited`) or an `Error`
// and never changes its input. An error's `message()` is the text users see.
#pragma once

#include <cstddef>
#include <string>

#include "blocks/block.hpp"

namespace blocks {

struct Edited {
  std::string text;      // the whole new text
  Range range;           // the range of the old text that was replaced
  std::string inserted;  // what stands there now
  std::size_t caret = 0;  // byte offset into `text`
};

class Error {
 public:
  enum class Kind { NotCharBoundary, NoBlock, NoNeighbour, Refused, InvalidJson };

  static Error not_char_boundary(std::size_t start, std::size_t end);
  static Error no_block(std::size_t index);
  static Error no_neighbour();
  static Error refused(std::string message);
  static Error invalid_json(std::string message, std::size_t line, std::size_t column);

  Kind kind() const { return kind_; }
  // NotCharBoundary: the two offsets; NoBlock: the index in `start`.
  std::size_t start() const { return a_; }
  std::size_t end() const { return b_; }
  // InvalidJson: 1-based line and column (the column counts characters).
  std::size_t line() const { return a_; }
  std::size_t column() const { return b_; }
  // Refused: the whole message; InvalidJson: the reader's description.
  const std::string& text() const { return text_; }

  // "byte range {}..{} is not on char boundaries", "no block at index {}",
  // "no neighbouring block to swap with", the refusal itself, or
  // "invalid JSON at line {}, column {}: {}".
  std::string message() const;

  bool operator==(const Error&) const = default;

 private:
  Error(Kind kind, std::size_t a, std::size_t b, std::string text)
      : kind_(kind), a_(a), b_(b), text_(std::move(text)) {}
  Kind kind_;
  std::size_t a_ = 0;
  std::size_t b_ = 0;
  std::string text_;
};

}  // namespace blocks
