// `syntax::suggest`: the closest known language name or file extension for
// a fence label that names no grammar of the current set. Never fails.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace syntax::suggest {

inline constexpr std::size_t kMaxLabelChars = 32;

std::optional<std::string> suggest_language(std::string_view label);

// The optimal-string-alignment distance over Unicode scalar values:
// insertions, deletions, substitutions and swaps of neighbours, no part
// edited twice.
std::size_t osa_distance(std::u32string_view a, std::u32string_view b);

}  // namespace syntax::suggest
