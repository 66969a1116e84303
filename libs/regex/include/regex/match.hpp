// One match of a pattern in a text: byte offsets into that text.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace regex::exec {

struct Match {
  // One entry per capturing group in group-number order; absent when the
  // group took no part in the match.
  std::vector<std::optional<std::pair<std::size_t, std::size_t>>> groups;
  std::size_t start = 0;
  std::size_t end = 0;  // just after the match

  bool operator==(const Match&) const = default;
};

}  // namespace regex::exec
