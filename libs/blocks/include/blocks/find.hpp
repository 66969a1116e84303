// Plain-text search over a note: every occurrence of a search text.
//
// Without match-case both sides compare by their full Unicode lower-case
// mapping, character by character, and a match always covers whole
// characters of the text. Matches never overlap and come in text order; at
// most `kMaxMatches` are returned. An ASCII search text takes a byte fast
// path over ASCII stretches of the text.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "blocks/block.hpp"

namespace blocks::find {

inline constexpr std::size_t kMaxMatches = 10000;

// Word characters, for `whole_word`, are Unicode alphabetic or numeric
// characters and `_`; the start and the end of the text count as non-word.
std::vector<Range> find_all(std::string_view text, std::string_view needle, bool match_case, bool whole_word);

}  // namespace blocks::find
