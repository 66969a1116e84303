// First pass of the query language: cuts query text into pieces, each with
// a negation flag, flattening parenthesised groups (a group distributes a
// leading `-` over its pieces). Linear in the text; groups nest at most 8.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "index/error.hpp"

namespace vt::index::search::scan {

inline constexpr std::size_t MAX_GROUP_DEPTH = 8;

struct Piece {
  bool negated = false;
  std::string text;
  bool operator==(const Piece&) const = default;
};

// The reading position inside the text being scanned.
struct Cursor {
  std::string_view text;
  std::size_t pos = 0;
};

std::expected<std::vector<Piece>, error::Error> scan_chunk(std::string_view text, std::size_t depth);

// Called just after an opening `(`: the group's inner text; the cursor is
// left after the closing `)`.
std::expected<std::string, error::Error> scan_group(Cursor& cursor);

std::expected<void, error::Error> push_group(std::vector<Piece>& pieces, std::string_view inner, std::size_t depth,
                                             bool negated);

}  // namespace vt::index::search::scan
