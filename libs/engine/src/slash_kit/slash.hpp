// The slash menu's three decisions, as pure functions: whether a `/` typed at
// a place of a line opens the menu, what one entry is, and which entries
// match what was typed after the `/`, best first.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::slash_kit::slash {

// One menu entry; every field is owned.
struct SlashEntry {
  std::string id;                     // the command that performs the insertion
  std::string label;                  // the title shown, and matched against
  std::vector<std::string> keywords;  // further words the entry is found by
  std::string icon;
  std::optional<std::string> insert;  // the fixed snippet, when it is one
  bool operator==(const SlashEntry&) const = default;
};

// How well an entry matches, best first.
enum class Rank { Prefix, WordPrefix, Subsequence };

// The word with its first character upper-cased (full mapping); empty for
// an empty word.
std::string capitalise(std::string_view word);

// Whether the `/` at byte `col` of `line` opens the menu: not inside inline
// code or math, an open wiki link, an open parenthesis or after a URL.
bool trigger_ok(std::string_view line, std::size_t col);

// Copies of the entries that match `query`, by rank and then in list order;
// every entry, in order, for no query or a blank one.
std::vector<SlashEntry> filter_entries(const std::vector<SlashEntry>& entries,
                                       const std::optional<std::string>& query);

}  // namespace engine::slash_kit::slash
