/*
 * Builds the failures the math parser reports and words each as one line of text. A factory sets a
 * kind plus the details that kind needs and leaves the other fields empty or zero; `message`
 * switches on the kind to pick the wording. Factory and case must therefore agree on which fields
 * a kind uses.
 */
#include "math/error.hpp"

#include <fmt/format.h>

#include "math/syntax/parse.hpp"

namespace math::error {

std::string Error::message() const {
  switch (kind) {
    case Kind::UnknownCommand: return fmt::format("math: unknown command `\\{}` at byte {}", name, at);
    case Kind::UnbalancedBrace: return fmt::format("math: unbalanced brace opened at byte {}", at);
    case Kind::LeftWithoutRight:
      return fmt::format("math: `\\left` opened at byte {} has no matching `\\right`", at);
    case Kind::Unexpected: return fmt::format("math: unexpected `{}` at byte {}", name, at);
    case Kind::EnvMismatch:
      // In the format string `{{` and `}}` print single braces, so the names matrix and cases give
      // `\begin{matrix}` closed by `\end{cases}`.
      return fmt::format("math: `\\begin{{{}}}` closed by `\\end{{{}}}` at byte {}", name, end_name, at);
    case Kind::DoubleScript: return fmt::format("math: double script at byte {}", at);
    case Kind::TooDeep: return fmt::format("math: nesting depth over the limit at byte {}", at);
    case Kind::TooLong:
      return fmt::format("math: input of {} chars exceeds the {} cap", chars, syntax::parse::kMaxChars);
  }
  return "math: error";
}

// Values go in by position: kind, name, end name, byte offset, character count.
Error Error::unknown_command(std::string name, std::size_t at) {
  return {Kind::UnknownCommand, std::move(name), {}, at, 0};
}
Error Error::unbalanced_brace(std::size_t at) { return {Kind::UnbalancedBrace, {}, {}, at, 0}; }
Error Error::left_without_right(std::size_t at) { return {Kind::LeftWithoutRight, {}, {}, at, 0}; }
Error Error::unexpected(std::string text, std::size_t at) { return {Kind::Unexpected, std::move(text), {}, at, 0}; }
Error Error::env_mismatch(std::string begin_name, std::string end_name, std::size_t at) {
  return {Kind::EnvMismatch, std::move(begin_name), std::move(end_name), at, 0};
}
Error Error::double_script(std::size_t at) { return {Kind::DoubleScript, {}, {}, at, 0}; }
Error Error::too_deep(std::size_t at) { return {Kind::TooDeep, {}, {}, at, 0}; }
Error Error::too_long(std::size_t chars) { return {Kind::TooLong, {}, {}, 0, chars}; }

}  // namespace math::error
