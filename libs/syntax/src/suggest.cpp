/*
 * Proposes a known language for a label that matches none, by edit distance to the names and
 * extensions in the current set. Label and candidates are lowercased and compared by code point,
 * so a character of several bytes counts as one edit.
 */
#include "syntax/suggest.hpp"

#include <algorithm>
#include <vector>

#include "syntax/load.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace syntax::suggest {

namespace {

std::u32string code_points(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    auto d = text::decode_at(s, i);
    out.push_back(d.cp);
    i += d.len == 0 ? 1 : d.len;
  }
  return out;
}

bool takes_part(std::string_view candidate) {
  return std::all_of(candidate.begin(), candidate.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' || c == '+' ||
           c == '-';
  });
}

}  // namespace

// Counts insertions, deletions, substitutions and swaps of neighbours as 1 each. For `jsno` and
// `json` the last cell takes the swap from `two[2]`, which is 0, and gives 1 instead of 2.
std::size_t osa_distance(std::u32string_view a, std::u32string_view b) {
  const std::size_t n = a.size(), m = b.size();
  // Three rows: two back, one back, this one.
  std::vector<std::size_t> two(m + 1), one(m + 1), row(m + 1);
  for (std::size_t j = 0; j <= m; ++j) one[j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({one[j] + 1, row[j - 1] + 1, one[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) row[j] = std::min(row[j], two[j - 2] + 1);
    }
    // The finished row becomes `one`, the one before it `two`, and the oldest buffer is reused as
    // `row`.
    std::swap(two, one);
    std::swap(one, row);
  }
  return one[m];
}

std::optional<std::string> suggest_language(std::string_view label) {
  const std::string l = text::to_lower(text::trim(label));
  const std::u32string lc = code_points(l);
  if (lc.empty() || lc.size() > kMaxLabelChars) return std::nullopt;
  // Holding the pointer keeps this set alive if another thread installs a new one meanwhile.
  auto set = load::current();
  if (set->find(l)) return std::nullopt;
  // `pyhton` has six characters and may be 2 edits away; a label under five characters only 1.
  const std::size_t allowed = lc.size() < 5 ? 1 : 2;
  std::optional<std::string> best;
  std::size_t best_distance = 0;
  auto consider = [&](std::string candidate) {
    if (!takes_part(candidate)) return;
    const std::size_t d = osa_distance(lc, code_points(candidate));
    if (d > allowed) return;
    // Ties go to the shorter candidate, then to the one that sorts first, so the order of the
    // grammars does not matter.
    if (!best || d < best_distance ||
        (d == best_distance && (candidate.size() < best->size() || (candidate.size() == best->size() && candidate < *best)))) {
      best = std::move(candidate);
      best_distance = d;
    }
  };
  for (const auto& g : set->set().grammars()) {
    if (g.hidden) continue;
    consider(text::to_lower(g.name));
    for (const auto& ext : g.file_extensions) consider(text::to_lower(ext));
  }
  return best;
}

}  // namespace syntax::suggest
