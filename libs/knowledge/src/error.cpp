/*
 * Builds an error's message from its kind, filling in whichever of `size`, `limit` and `text` that
 * kind uses.
 */
#include "knowledge/error.hpp"

#include <fmt/format.h>

namespace knowledge::error {

std::string Error::message() const {
  switch (kind) {
    case Kind::NoteTooLarge:
      return fmt::format("note of {} bytes exceeds the {} byte limit", size, limit);
    case Kind::IndexFull:
      return fmt::format("the index is full ({} passages)", limit);
    case Kind::TooManyTerms:
      return fmt::format("query has {} terms, the limit is {}", size, limit);
    case Kind::InvalidPath:
      return "invalid note path";
    case Kind::Excluded:
      return fmt::format("path is excluded from the knowledge index: {}", text);
    case Kind::InvalidCache:
      return fmt::format("invalid vocabulary cache: {}", text);
  }
  // Reached only if `kind` holds a value without a case above, so the function still returns a
  // text.
  return "invalid note path";
}

}  // namespace knowledge::error
