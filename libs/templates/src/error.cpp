/*
 * Turns an error into readable text, choosing the wording by its kind; a value outside the three
 * kinds gives an empty string.
 */
#include "templates/error.hpp"

#include <fmt/format.h>

namespace templates::error {

std::string Error::message() const {
  switch (kind_) {
    case Kind::InvalidDate: return fmt::format("invalid date: {}", text_);
    case Kind::InvalidPath: return fmt::format("invalid path: {}", text_);
    case Kind::InvalidUtcOffset: return fmt::format("invalid UTC offset: {} minutes", minutes_);
  }
  return {};
}

}  // namespace templates::error
