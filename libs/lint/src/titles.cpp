#include "lint/titles.hpp"

#include <algorithm>
#include <bit>

#include "chars.hpp"
#include "distance.hpp"

namespace lint::titles {

namespace {

constexpr std::size_t kMaxCandidates = 50000;
constexpr float kThreshold = 0.7f;
constexpr float kSameFolderBonus = 0.05f;
// Lengths may differ by at most 30 percent of the longer: 10 g <= 3 m.
constexpr std::size_t kGapTenths = 3;

std::string_view folder_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view without_md(std::string_view s) {
  if (s.size() >= 3 && s.substr(s.size() - 3) == ".md") s.remove_suffix(3);
  return s;
}

std::string_view after_slash(std::string_view s) {
  const std::size_t slash = s.rfind('/');
  return slash == std::string_view::npos ? s : s.substr(slash + 1);
}

// One bit per letter and digit, the other characters share the rest. A
// character one side has and the other lacks costs at least one edit, so
// the larger of the two one-sided counts is a lower bound of the distance.
std::uint64_t char_bits(std::u32string_view s) {
  std::uint64_t bits = 0;
  for (const char32_t c : s) {
    unsigned bit;
    if (c >= U'a' && c <= U'z') {
      bit = static_cast<unsigned>(c - U'a');
    } else if (c >= U'0' && c <= U'9') {
      bit = 26 + static_cast<unsigned>(c - U'0');
    } else {
      bit = 36 + static_cast<unsigned>(c % 28);
    }
    bits |= std::uint64_t{1} << bit;
  }
  return bits;
}

std::size_t fewest_edits(std::uint64_t a, std::uint64_t b) {
  return static_cast<std::size_t>(std::max(std::popcount(a & ~b), std::popcount(b & ~a)));
}

}  // namespace

Titles::Titles(std::vector<model::Title> titles) : titles_(std::move(titles)) {}

const words::WordTable& Titles::names() const {
  std::call_once(names_once_, [this] {
    names_.reserve(titles_.size() * 3);
    for (const auto& t : titles_) {
      names_.intern(chars::lower(t.title));
      const std::string path = chars::lower(t.path);
      const std::string_view bare = without_md(path);
      names_.intern(bare);
      names_.intern(after_slash(bare));
      names_.intern(path);
    }
  });
  return names_;
}

const std::vector<std::vector<Titles::Candidate>>& Titles::by_length() const {
  std::call_once(by_length_once_, [this] {
    const std::size_t limit = std::min(titles_.size(), kMaxCandidates);
    for (std::size_t i = 0; i < limit; ++i) {
      const std::u32string normed = suggest::norm(titles_[i].title);
      if (normed.empty()) continue;
      if (by_length_.size() <= normed.size()) by_length_.resize(normed.size() + 1);
      by_length_[normed.size()].push_back(
          {static_cast<std::uint32_t>(i), normed_.size(), char_bits(normed)});
      normed_ += normed;
    }
  });
  return by_length_;
}

bool Titles::resolves(std::string_view target) const {
  const std::string lowered = chars::lower(target);
  const std::string_view key = without_md(lowered);
  const auto& names = this->names();
  return names.contains(key) || names.contains(after_slash(key));
}

std::optional<suggest::Match> Titles::closest(std::string_view name, std::string_view folder) const {
  const std::u32string a = suggest::norm(name);
  if (a.empty()) return std::nullopt;
  const std::uint64_t a_bits = char_bits(a);
  std::vector<std::size_t> row;
  const auto& by_length = this->by_length();
  std::optional<std::uint32_t> best;
  float best_score = 0, best_similarity = 0;
  for (std::size_t length = 1; length < by_length.size(); ++length) {
    const std::size_t m = std::max(a.size(), length);
    const std::size_t g = m - std::min(a.size(), length);
    if (10 * g > kGapTenths * m) continue;
    // Every distance that can reach the threshold is at most 0.3 m.
    const std::size_t bound = (kGapTenths * m) / 10 + 1;
    for (const Candidate& c : by_length[length]) {
      if (fewest_edits(a_bits, c.chars) > bound) continue;
      const std::size_t d = distance::bounded(a, std::u32string_view(normed_).substr(c.at, length), bound, row);
      if (d > bound) continue;
      const float similarity = 1.0f - static_cast<float>(d) / static_cast<float>(m);
      if (similarity < kThreshold) continue;
      const float score =
          similarity + (folder_of(titles_[c.note].path) == folder ? kSameFolderBonus : 0.0f);
      // Lengths are visited out of note order: equal scores go to the
      // earlier note.
      if (!best || score > best_score || (score == best_score && c.note < *best)) {
        best = c.note;
        best_score = score;
        best_similarity = similarity;
      }
    }
  }
  if (!best) return std::nullopt;
  return suggest::Match{titles_[*best].title, best_similarity};
}

}  // namespace lint::titles
