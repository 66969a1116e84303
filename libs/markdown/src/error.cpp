/*
 * Turns an error's kind and its stored numbers into a one-line English message.
 */
#include "markdown/error.hpp"

#include <fmt/format.h>

namespace markdown::error {

std::string Error::message() const {
  switch (kind) {
    case Kind::NoFrontmatter: return "document has no frontmatter block at byte 0";
    case Kind::BadRange: return fmt::format("byte range {}..{} is invalid for a string of {} bytes", start, end, length);
    case Kind::NotCharBoundary: return fmt::format("byte offset {} is not a char boundary", start);
    case Kind::BadKey:
      return "a frontmatter key must be a single line of 1..=1 MiB bytes, not starting with YAML punctuation";
    // The size of the refused value is carried in `start`, the field that holds a byte offset for
    // the range errors.
    case Kind::BadValue: return fmt::format("a frontmatter value must be a single line of at most 1 MiB bytes, found {}", start);
  }
  return {};
}

}  // namespace markdown::error
