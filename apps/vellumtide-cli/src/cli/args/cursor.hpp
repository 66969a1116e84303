// The reading position over the raw arguments. Every advance saturates, so
// reading past the end is harmless; texts handed out are valid UTF-8.
#pragma once

#include <cstddef>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/error.hpp"

namespace cli::args::cursor {

// The raw argument as text, or "`{label}` is not valid UTF-8: {lossy}".
std::expected<std::string, error::Error> into_text(const std::string& raw, std::string_view label);

class Cursor {
 public:
  explicit Cursor(const std::vector<std::string>& args) : args_(args) {}

  bool remaining() const { return pos_ < args_.size(); }
  const std::string& current() const { return args_[pos_]; }
  void advance() {
    if (pos_ != std::numeric_limits<std::size_t>::max()) ++pos_;
  }

  std::optional<std::string> next();
  // The next argument whatever it looks like, as non-empty text.
  std::expected<std::string, error::Error> next_value(std::string_view label);
  // The value of `--{name}` standing at the cursor: `--name=value` or
  // `--name value`.
  std::expected<std::string, error::Error> take_option(std::string_view name);
  // The argument at the cursor when it looks like an option (starts with
  // `-` and is not exactly `-`), without consuming it.
  std::optional<std::string> peek_text() const;

 private:
  const std::vector<std::string>& args_;
  std::size_t pos_ = 0;
};

}  // namespace cli::args::cursor
