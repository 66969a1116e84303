#include "lint/suggest.hpp"

#include <algorithm>

#include "chars.hpp"
#include "distance.hpp"
#include "suggest_steps.hpp"
#include "text/unicode.hpp"

namespace lint::suggest {

namespace {

constexpr std::size_t kNameLength = 128;
constexpr std::size_t kMaxCandidates = 50000;
constexpr float kThreshold = 0.7f;
constexpr float kSameFolderBonus = 0.05f;
// Lengths may differ by at most 30 percent of the longer: 10 g <= 3 m.
constexpr std::size_t kGapTenths = 3;

std::string_view folder_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

}  // namespace

std::u32string norm(std::string_view name) {
  const std::string_view t = text::trim(name);
  std::u32string out;
  std::string lowered;
  std::size_t taken = 0;
  for (std::size_t i = 0; i < t.size() && taken < kNameLength; ++taken) {
    const auto d = text::decode_at(t, i);
    lowered.clear();
    text::append_lower(lowered, d.cp);
    chars::decode_all(out, lowered);
    i += d.len == 0 ? 1 : d.len;
  }
  return out;
}

std::optional<Match> closest(std::string_view name, std::span<const model::Title> candidates,
                             std::string_view folder) {
  return steps::NormedTitles(candidates).closest(name, folder);
}

namespace steps {

std::optional<Match> NormedTitles::closest(std::string_view name, std::string_view folder) {
  const std::u32string a = norm(name);
  if (a.empty()) return std::nullopt;
  const std::size_t limit = std::min(titles_.size(), kMaxCandidates);
  while (normed_.size() < limit) normed_.push_back(norm(titles_[normed_.size()].title));
  std::optional<std::size_t> best;
  float best_score = 0, best_similarity = 0;
  for (std::size_t i = 0; i < limit; ++i) {
    const std::u32string& b = normed_[i];
    if (b.empty()) continue;
    const std::size_t m = std::max(a.size(), b.size());
    const std::size_t g = m - std::min(a.size(), b.size());
    if (10 * g > kGapTenths * m) continue;
    // Every distance that can reach the threshold is at most 0.3 m.
    const std::size_t bound = (kGapTenths * m) / 10 + 1;
    const std::size_t d = distance::bounded(a, b, bound, row_);
    if (d > bound) continue;
    const float similarity = 1.0f - static_cast<float>(d) / static_cast<float>(m);
    if (similarity < kThreshold) continue;
    const float score = similarity + (folder_of(titles_[i].path) == folder ? kSameFolderBonus : 0.0f);
    if (!best || score > best_score) {
      best = i;
      best_score = score;
      best_similarity = similarity;
    }
  }
  if (!best) return std::nullopt;
  return Match{titles_[*best].title, best_similarity};
}

}  // namespace steps

}  // namespace lint::suggest
