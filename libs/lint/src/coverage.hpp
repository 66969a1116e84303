// Which offsets of a line fall inside any of a list of spans. The spans
// (possibly many and overlapping) are sorted and merged once, so each
// question is a binary search over disjoint intervals.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace lint::coverage {

class Coverage {
 public:
  Coverage(std::vector<std::pair<std::size_t, std::size_t>> spans, std::size_t size) {
    std::erase_if(spans, [size](const auto& s) { return s.first >= s.second || s.first >= size; });
    std::sort(spans.begin(), spans.end());
    for (auto [s, e] : spans) {
      e = std::min(e, size);
      if (!merged_.empty() && s <= merged_.back().second) {
        merged_.back().second = std::max(merged_.back().second, e);
      } else {
        merged_.emplace_back(s, e);
      }
    }
  }

  bool covers(std::size_t at) const {
    auto it = std::upper_bound(merged_.begin(), merged_.end(), at,
                               [](std::size_t a, const auto& s) { return a < s.first; });
    return it != merged_.begin() && at < std::prev(it)->second;
  }

 private:
  std::vector<std::pair<std::size_t, std::size_t>> merged_;  // disjoint, by start
};

}  // namespace lint::coverage
