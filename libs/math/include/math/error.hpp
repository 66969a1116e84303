// Why a math formula could not be parsed.
//
// `at` is always a byte offset into the UTF-8 source, counted from 0, and
// lies on a character boundary. `message()` is the text shown to users as it
// stands.
#pragma once

#include <cstddef>
#include <string>

namespace math::error {

struct Error {
  enum class Kind {
    UnknownCommand,    // name: the command without its backslash
    UnbalancedBrace,
    LeftWithoutRight,
    Unexpected,        // name: what was met, or a fixed description
    EnvMismatch,       // name: the `\begin` name; end_name: the `\end` name
    DoubleScript,
    TooDeep,
    TooLong,           // chars: the source's length in characters
  };

  Kind kind = Kind::Unexpected;
  std::string name;
  std::string end_name;
  std::size_t at = 0;
  std::size_t chars = 0;

  std::string message() const;

  static Error unknown_command(std::string name, std::size_t at);
  static Error unbalanced_brace(std::size_t at);
  static Error left_without_right(std::size_t at);
  static Error unexpected(std::string text, std::size_t at);
  static Error env_mismatch(std::string begin_name, std::string end_name, std::size_t at);
  static Error double_script(std::size_t at);
  static Error too_deep(std::size_t at);
  static Error too_long(std::size_t chars);

  friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace math::error
