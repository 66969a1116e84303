// The eight built-in themes. Their sources are compiled in and read anew on
// every request; nothing is cached.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "themes/model.hpp"

namespace themes::builtin {

struct Source {
  std::string_view id;
  std::string_view text;
};

// The built-in sources in list order ("dark", "light", ...).
const std::array<Source, 8>& sources();
// The source filed under exactly this id (bytes, case-sensitive).
std::optional<std::string_view> builtin_source(std::string_view id);
// The completed theme of a built-in id: every value present, callouts not
// given take the accent colour. Nothing for any other id.
std::optional<model::Theme> builtin(std::string_view id);

}  // namespace themes::builtin
