// Levenshtein distance over characters with an upper bound: one row of
// counts, only the band within the bound filled, and an early stop once the
// distance must exceed it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

namespace lint::distance {

// As `bounded`, with the row following `b`, which is no longer than `a`.
// Either side is any sequence of characters: a text kept a byte per
// character is compared where it lies.
template <class A, class B>
std::size_t bounded_along(const A& a, const B& b, std::size_t bound, std::vector<std::size_t>& row) {
  const std::size_t over = bound + 1;
  if (a.size() - b.size() > bound) return over;
  const std::size_t n = b.size();
  row.assign(n + 1, over);
  for (std::size_t j = 0; j <= std::min(n, bound); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    const std::size_t lo = i > bound ? i - bound : 1;
    const std::size_t hi = std::min(n, i + bound);
    std::size_t diag = row[lo - 1];  // row[i-1][lo-1]
    row[lo - 1] = (lo - 1 == 0 && i <= bound) ? i : over;
    std::size_t best = row[lo - 1];
    for (std::size_t j = lo; j <= hi; ++j) {
      const std::size_t up = row[j];
      std::size_t v = diag + (a[i - 1] == b[j - 1] ? 0 : 1);
      v = std::min({v, up + 1, row[j - 1] + 1});
      if (v > over) v = over;
      diag = up;
      row[j] = v;
      best = std::min(best, v);
    }
    if (hi < n) row[hi + 1] = over;
    if (best > bound) return over;
  }
  return std::min(row[n], over);
}

// The distance of `a` and `b`, or `bound` + 1 when it is greater than `bound`.
inline std::size_t bounded(std::u32string_view a, std::u32string_view b, std::size_t bound,
                           std::vector<std::size_t>& row) {
  if (a.size() < b.size()) std::swap(a, b);  // b is the shorter: the row follows it
  return bounded_along(a, b, bound, row);
}

}  // namespace lint::distance
