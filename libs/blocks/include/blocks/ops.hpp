// Text-level block edits: the one splice every edit builds its text with,
// and moving, deleting and duplicating a top-level block.
//
// Every function is pure: it parses the text it is given once, returns the
// whole new text with the replaced range and the caret, and never changes
// its input. Block indexes count the blocks of `parse::parse_blocks` from 0.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "blocks/error.hpp"

namespace blocks {

// `old` with [start, end) replaced by `inserted`, built with one allocation.
// Both offsets must lie on character boundaries, not past the end, with
// start <= end; else NotCharBoundary with the two offsets.
std::expected<Edited, Error> splice(std::string_view old, std::size_t start, std::size_t end, std::string inserted,
                                    std::size_t caret);

}  // namespace blocks

namespace blocks::ops {

enum class Direction { Down, Up };

// Swaps the block with its neighbour, leaving the text between them in
// place; the caret goes to the moved block's new start.
std::expected<Edited, Error> move_block(std::string_view text, std::size_t index, Direction direction);
// Removes the block with the line breaks and blank lines that separate it.
std::expected<Edited, Error> delete_block(std::string_view text, std::size_t index);
// Inserts a copy right below the block: on the next line for list and task
// items, after a blank line otherwise.
std::expected<Edited, Error> duplicate_block(std::string_view text, std::size_t index);

}  // namespace blocks::ops
