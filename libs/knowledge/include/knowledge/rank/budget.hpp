// Packing ranked passages into a token budget for a prompt. A token is
// estimated as 4 characters (rounded up). Passages are kept in order while
// they fit; the first that does not fit ends the list, except that a first
// passage too large on its own is cut to the budget.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "knowledge/rank/rank.hpp"

namespace knowledge::rank::budget {

struct Budgeted {
  std::vector<RankedPassage> passages;
  std::uint64_t tokens = 0;
};

std::uint64_t estimate_tokens(std::string_view text);
Budgeted budget(std::vector<RankedPassage> passages, std::uint64_t budget);

}  // namespace knowledge::rank::budget
