// A TOML 1.0 document that keeps its formatting.
//
// `parse` accepts exactly TOML 1.0 (UTF-8 with an optional byte-order mark,
// every value kind, dotted keys, arrays of tables) and turns every syntax or
// semantic error (a duplicate key, a table defined twice, nesting beyond
// `max_depth`) into a `ParseError` value; it never throws and never recurses deeper than
// `max_depth`. `render` of a document that was not changed gives back the
// parsed bytes exactly; edited or new parts are laid out in a plain default
// style (`key = value`, a blank line before a new section header).
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "tomldoc/item.hpp"

namespace tomldoc {

struct ParseError {
  std::string message;     // lower-case, names what was wrong
  std::size_t line = 0;    // 1-based
  std::size_t column = 0;  // 1-based, in bytes
  // "{message} at line {line}, column {column}"
  std::string to_string() const;
};

class Document {
 public:
  Document();  // an empty root table

  Item& root() { return root_; }
  const Item& root() const { return root_; }

  // Whitespace and comments after the last line that holds a key or header.
  std::string& trailing() { return trailing_; }
  const std::string& trailing() const { return trailing_; }

  // Whether the text began with a UTF-8 byte-order mark (rendered first).
  bool byte_order_mark() const { return byte_order_mark_; }

  std::string render() const;

 private:
  friend class Parser;
  friend class Renderer;
  Item root_;
  std::string trailing_;
  bool byte_order_mark_ = false;
};

std::expected<Document, ParseError> parse(std::string_view text);

// Renders one value the way it would stand right of `=` (no decoration of
// its own), e.g. for messages.
std::string render_value(const Item& value);

}  // namespace tomldoc
