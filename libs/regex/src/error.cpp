/*
 * Turns an error value into the text shown for it, with fixed wording for each reason.
 */
#include "regex/error.hpp"

#include <fmt/format.h>

namespace regex {

std::string_view reason_text(Reason reason) {
  switch (reason) {
    case Reason::UnmatchedParen: return "unmatched )";
    case Reason::NothingToRepeat: return "nothing to repeat";
    case Reason::NestedTooDeeply: return "groups nested too deeply";
    case Reason::UnclosedClass: return "unclosed [";
    case Reason::TrailingBackslash: return "trailing backslash";
    case Reason::ReversedRange: return "reversed range";
    case Reason::UnsupportedGroup: return "unsupported group";
    case Reason::UnclosedGroup: return "unclosed (";
    case Reason::RepeatOutOfRange: return "repeat count out of range";
  }
  // Reached only by a value outside the enumeration, since each named reason returns above.
  return "unknown";
}

std::string Error::message() const {
  // Offset and reason hold mere defaults for this kind, so they are left out.
  if (kind == Kind::TooLarge) return "the pattern is too large";
  return fmt::format("invalid pattern at {}: {}", at, reason_text(reason));
}

}  // namespace regex
