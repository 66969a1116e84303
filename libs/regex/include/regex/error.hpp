// The one error type of the regex engine.
//
// `Invalid` is a syntax error with the byte offset in the pattern where it was
// found and one of a fixed set of reasons; `TooLarge` covers a pattern over
// the length limit, a program over the instruction limit, and a text too long
// for the matcher's memory bounds. `message()` is the text shown to users.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace regex {

enum class Reason {
  UnmatchedParen,       // "unmatched )"
  NothingToRepeat,      // "nothing to repeat"
  NestedTooDeeply,      // "groups nested too deeply"
  UnclosedClass,        // "unclosed ["
  TrailingBackslash,    // "trailing backslash"
  ReversedRange,        // "reversed range"
  UnsupportedGroup,     // "unsupported group"
  UnclosedGroup,        // "unclosed ("
  RepeatOutOfRange,     // "repeat count out of range"
};

std::string_view reason_text(Reason reason);

struct Error {
  enum class Kind { Invalid, TooLarge };

  Kind kind = Kind::TooLarge;
  std::size_t at = 0;                          // Invalid only: byte offset in the pattern
  Reason reason = Reason::UnmatchedParen;      // Invalid only

  static Error invalid(std::size_t at, Reason reason) { return {Kind::Invalid, at, reason}; }
  static Error too_large() { return {}; }

  // "invalid pattern at {at}: {reason}" or "the pattern is too large".
  std::string message() const;

  bool operator==(const Error& other) const {
    return kind == other.kind && (kind == Kind::TooLarge || (at == other.at && reason == other.reason));
  }
};

}  // namespace regex
