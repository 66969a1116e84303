// Building slash-menu entries.
#pragma once

#include <optional>
#include <string_view>

#include "slash_kit/slash.hpp"

namespace engine::slash_kit::slash_menu {

// An entry with its keywords given as one text split at every `|`; every
// piece is a keyword, empty ones included.
slash::SlashEntry entry(std::string_view id, std::string_view label, std::string_view keywords, std::string_view icon,
                        std::optional<std::string_view> insert);

}  // namespace engine::slash_kit::slash_menu
