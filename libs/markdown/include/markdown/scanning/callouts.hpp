// Callout kinds (the thirteen named kinds with their aliases, or an unknown
// kind that keeps its text) and the fold sign of a callout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace markdown::scanning::callouts {

struct CalloutKind {
  enum class Name : std::uint8_t {
    Note, Abstract, Info, Todo, Tip, Success, Question, Warning, Failure, Danger, Bug, Example, Quote, Unknown
  };

  Name name = Name::Note;
  std::string unknown;  // the kind text as written, for Name::Unknown only

  // Trims Unicode white space, lower-cases A to Z and looks the name or
  // alias up; any other text (the empty text included) is Unknown with the
  // trimmed text. Never fails.
  static CalloutKind from_str(std::string_view s);

  // "Note", ..., "Quote", or "Unknown(" + quoted text + ")".
  std::string display() const;

  bool operator==(const CalloutKind&) const = default;
};

enum class Fold : std::uint8_t { None, Open, Collapsed };

std::string_view fold_name(Fold f);

}  // namespace markdown::scanning::callouts
