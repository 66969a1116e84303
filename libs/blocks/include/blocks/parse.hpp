// The block parser: cuts a note into its top-level blocks.
//
// A small line-based recogniser, simpler than CommonMark: blocks never nest
// (a nested list or quote belongs to the enclosing item), there are no
// indented code blocks and no setext headings, and it knows the frontmatter,
// callouts, embeds and task items of notes. `parse_blocks` never fails, is
// linear in the text, allocates only its result and gives the same blocks
// for the same text.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "blocks/block.hpp"

namespace blocks::parse {

// The blocks of `text` in text order; empty for a text without a non-blank
// line and without frontmatter.
std::vector<Block> parse_blocks(std::string_view text);

// A line (its leading spaces and tabs already removed) that opens a fence:
// the fence character and the length of its run, at least 3.
std::optional<std::pair<char, std::size_t>> fence_open(std::string_view trimmed_start);

// Three or more `*`, `-` or `_` of one kind, spaces allowed between them.
bool is_divider(std::string_view line);

// A list marker at the start of a line (leading spaces and tabs removed):
// whether it is ordered and its width in bytes, its one space included.
std::optional<std::pair<bool, std::size_t>> list_marker(std::string_view trimmed_start);

}  // namespace blocks::parse
