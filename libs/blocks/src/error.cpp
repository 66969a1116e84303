/*
 * Builds the library's errors and turns them into text. The factories share two numbers and a
 * string, whose meaning depends on the kind: a byte range, an index, or a line and column.
 * message() must therefore read them just as the matching factory filled them.
 */
#include "blocks/error.hpp"

#include <fmt/format.h>

namespace blocks {

Error Error::not_char_boundary(std::size_t start, std::size_t end) { return {Kind::NotCharBoundary, start, end, {}}; }
Error Error::no_block(std::size_t index) { return {Kind::NoBlock, index, 0, {}}; }
Error Error::no_neighbour() { return {Kind::NoNeighbour, 0, 0, {}}; }
Error Error::refused(std::string message) { return {Kind::Refused, 0, 0, std::move(message)}; }
Error Error::invalid_json(std::string message, std::size_t line, std::size_t column) {
  return {Kind::InvalidJson, line, column, std::move(message)};
}

std::string Error::message() const {
  switch (kind_) {
    case Kind::NotCharBoundary: return fmt::format("byte range {}..{} is not on char boundaries", a_, b_);
    case Kind::NoBlock: return fmt::format("no block at index {}", a_);
    case Kind::NoNeighbour: return "no neighbouring block to swap with";
    case Kind::Refused: return text_;
    case Kind::InvalidJson: return fmt::format("invalid JSON at line {}, column {}: {}", a_, b_, text_);
  }
  // Reached only if the kind matches no case above.
  return text_;
}

}  // namespace blocks
