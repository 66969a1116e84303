// The session's colour theme: `theme.list`, `theme.get` and `theme.set`.
// The configured id is checked only when the theme is asked for: an id that
// is not built in falls back to `dark` with one scan-problem note. Nothing
// here writes a file or caches a theme.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "commands/toolkit.hpp"
#include "themes/model.hpp"

namespace engine::prefs::themes {

// The configured theme, or `dark` (noting the fallback once in the
// session's problems); `not_found` only if `dark` itself cannot be built.
std::expected<::themes::model::Theme, error::Error> theme(commands::Session& s);
// The eight built-in ids in list order.
std::vector<std::string_view> themes();
// Takes a built-in id as the configured theme; `not_found` otherwise.
std::expected<void, error::Error> set_theme(commands::Session& s, std::string_view id);
json::Value theme_json(const ::themes::model::Theme& theme);

commands::Result command_theme_list(commands::Session& s, const json::Value& params);
commands::Result command_theme_get(commands::Session& s, const json::Value& params);
commands::Result command_theme_set(commands::Session& s, const json::Value& params);

std::vector<commands::Spec> specs();

}  // namespace engine::prefs::themes
