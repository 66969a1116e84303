/*
 * Hands out the raw arguments one at a time, as bytes through `next` or as checked text through
 * `next_value` and `take_option`. A subcommand parser can look with `peek_text` first and then
 * consume the option with `take_option`.
 */
#include "cli/args/cursor.hpp"

#include <fmt/format.h>

#include "text/utf8.hpp"

namespace cli::args::cursor {

using error::Error;

std::expected<std::string, Error> into_text(const std::string& raw, std::string_view label) {
  if (text::is_utf8(raw)) return raw;
  return std::unexpected(Error::usage(fmt::format("`{}` is not valid UTF-8: {}", label, text::decode_lossy(raw))));
}

std::optional<std::string> Cursor::next() {
  std::optional<std::string> out;
  // At the end this stays empty, yet the position still moves on; `remaining` compares with `<`,
  // so it keeps answering false.
  if (remaining()) out = args_[pos_];
  advance();
  return out;
}

std::expected<std::string, Error> Cursor::next_value(std::string_view label) {
  auto raw = next();
  if (!raw) return std::unexpected(Error::usage(fmt::format("`{}` is missing", label)));
  auto t = into_text(*raw, label);
  if (!t) return t;
  if (t->empty()) return std::unexpected(Error::usage(fmt::format("`{}` is empty", label)));
  return t;
}

std::expected<std::string, Error> Cursor::take_option(std::string_view name) {
  auto raw = next();
  if (!raw) return std::unexpected(Error::usage(fmt::format("`--{}` needs a value", name)));
  auto t = into_text(*raw, name);
  if (!t) return t;
  // For `limit`, `--limit=5` gives `5` here and `--limit=` is refused as empty. Any other spelling
  // counts as the option itself, already consumed, and the next argument is its value; the caller
  // must have matched the name.
  std::string inline_prefix = fmt::format("--{}=", name);
  if (t->starts_with(inline_prefix)) {
    std::string value = t->substr(inline_prefix.size());
    if (value.empty()) return std::unexpected(Error::usage(fmt::format("`{}` is empty", name)));
    return value;
  }
  return next_value(name);
}

std::optional<std::string> Cursor::peek_text() const {
  if (!remaining()) return std::nullopt;
  const std::string& a = args_[pos_];
  if (a == "-") return std::nullopt;
  // Decoded lossily so that an option with invalid bytes is still seen as an option; `take_option`
  // then reports the encoding.
  std::string t = text::decode_lossy(a);
  if (t.empty() || t.front() != '-') return std::nullopt;
  return t;
}

}  // namespace cli::args::cursor
