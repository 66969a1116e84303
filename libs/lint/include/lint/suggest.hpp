// Fuzzy matching of a name against the vault's note titles, for links that
// name no note. Bounded: names are cut to 128 characters and at most 50000
// candidates are examined. Pure.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lint/model.hpp"

namespace lint::suggest {

struct Match {
  std::string title;
  float similarity = 0;  // 0.7 to 1
};

// Trimmed, at most 128 characters, each lower-cased in full.
std::u32string norm(std::string_view name);

// The title closest to `name`, preferring (by 0.05) candidates in `folder`;
// absent when none reaches a similarity of 0.7.
std::optional<Match> closest(std::string_view name, std::span<const model::Title> candidates,
                             std::string_view folder);

}  // namespace lint::suggest
