// The one error of a PDF export. Every fallible step returns its value or one
// `Error`, and the first error ends the export; `display()` is the text users
// see, a fixed prefix per kind followed by the message.
#pragma once

#include <string>

namespace pdf::error {

struct Error {
  enum class Kind { TooLarge, InvalidOptions, Font, Asset };

  Kind kind = Kind::TooLarge;
  std::string message;  // short lower-case English, no final full stop

  static Error too_large(std::string m) { return {Kind::TooLarge, std::move(m)}; }
  static Error invalid_options(std::string m) { return {Kind::InvalidOptions, std::move(m)}; }
  static Error font(std::string m) { return {Kind::Font, std::move(m)}; }
  static Error asset(std::string m) { return {Kind::Asset, std::move(m)}; }

  // "pdf: too large: {}", "pdf: invalid options: {}", "pdf: font: {}" or
  // "pdf: asset: {}".
  std::string display() const;

  bool operator==(const Error&) const = default;
};

}  // namespace pdf::error
