// The error of every fallible operation of the `markdown` component.
//
// An error carries only offsets and lengths, never the text it refers to;
// `message()` is the text shown to users.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace markdown::error {

struct Error {
  enum class Kind : std::uint8_t { NoFrontmatter, BadRange, NotCharBoundary, BadKey, BadValue };

  Kind kind = Kind::NoFrontmatter;
  std::size_t start = 0;   // BadRange: start; NotCharBoundary: the offset; BadValue: the value's length
  std::size_t end = 0;     // BadRange: end
  std::size_t length = 0;  // BadRange: the text's length

  static Error no_frontmatter() { return {Kind::NoFrontmatter}; }
  static Error bad_range(std::size_t s, std::size_t e, std::size_t n) { return {Kind::BadRange, s, e, n}; }
  static Error not_char_boundary(std::size_t offset) { return {Kind::NotCharBoundary, offset}; }
  static Error bad_key() { return {Kind::BadKey}; }
  static Error bad_value(std::size_t value_length) { return {Kind::BadValue, value_length}; }

  std::string message() const;

  bool operator==(const Error&) const = default;
};

}  // namespace markdown::error
