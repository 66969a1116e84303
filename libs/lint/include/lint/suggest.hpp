// Fuzzy matching of names against the vault's note titles, for links that
// name no note: the normal form both sides are compared in and what a match
// gives. The search itself is `titles::Titles::closest`. Pure.
#pragma once

#include <string>
#include <string_view>

namespace lint::suggest {

struct Match {
  std::string title;
  float similarity = 0;  // 0.7 to 1
};

// Trimmed, at most 128 characters, each lower-cased in full.
std::u32string norm(std::string_view name);

}  // namespace lint::suggest
