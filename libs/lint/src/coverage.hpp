// Which offsets of a line fall inside any of a list of spans, answered in
// constant time after one linear pass (the span lists of a line may be long
// and overlapping).
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace lint::coverage {

class Coverage {
 public:
  Coverage(const std::vector<std::pair<std::size_t, std::size_t>>& spans, std::size_t size) {
    if (spans.empty()) return;
    std::vector<int> delta(size + 1, 0);
    for (const auto& [s, e] : spans) {
      if (s >= e || s >= size) continue;
      ++delta[s];
      --delta[e < size ? e : size];
    }
    covered_.assign(size, false);
    int depth = 0;
    for (std::size_t i = 0; i < size; ++i) {
      depth += delta[i];
      covered_[i] = depth > 0;
    }
  }

  bool covers(std::size_t at) const { return at < covered_.size() && covered_[at]; }

 private:
  std::vector<bool> covered_;
};

}  // namespace lint::coverage
