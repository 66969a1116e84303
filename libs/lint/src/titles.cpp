#include "lint/titles.hpp"

#include <algorithm>
#include <bit>
#include <span>

#include "chars.hpp"
#include "distance.hpp"
#include "lint/words.hpp"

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

// A note's names by their place among its four: its title, its path
// without `.md`, that path's file name, its path.
enum Which : std::uint32_t { kTitle, kBare, kFile, kPath, kWhich };

}  // namespace

Titles::Titles(std::span<const model::Title> titles) {
  std::size_t bytes = 0;
  for (const auto& t : titles) bytes += t.path.size() + t.title.size();
  reserve(titles.size(), bytes);
  for (const auto& t : titles) add(t.path, t.title);
}

void Titles::reserve(std::size_t notes, std::size_t bytes) {
  notes_.reserve(notes);
  text_.reserve(bytes);
}

void Titles::add(std::string_view path, std::string_view title) {
  Note n;
  n.at = text_.size();
  n.path_size = static_cast<std::uint32_t>(path.size());
  text_ += path;
  const std::size_t in = path.rfind(title);
  if (in != std::string_view::npos) {
    n.title_at = static_cast<std::uint32_t>(in);
  } else {
    n.title_at = n.path_size;
    text_ += title;
  }
  n.title_size = static_cast<std::uint32_t>(title.size());
  notes_.push_back(n);
}

std::string_view Titles::path(std::size_t note) const {
  const Note& n = notes_[note];
  return std::string_view(text_).substr(n.at, n.path_size);
}

std::string_view Titles::title(std::size_t note) const {
  const Note& n = notes_[note];
  return std::string_view(text_).substr(n.at + n.title_at, n.title_size);
}

std::string_view Titles::Names::name(std::uint32_t place) const {
  const std::uint32_t note = place / kWhich;
  const std::size_t start = note == 0 ? 0 : ends[note - 1];
  const std::string_view own = std::string_view(lowered).substr(start, ends[note] - start);
  const std::string_view path = own.substr(0, path_sizes[note]);
  switch (place % kWhich) {
    case kTitle: return own.substr(path.size());
    case kBare: return without_md(path);
    case kFile: return after_slash(without_md(path));
    default: return path;
  }
}

bool Titles::Names::contains(std::string_view s) const {
  if (slots.empty()) return false;
  return words::HashSlots::probe(
      slots, words::WordTable::hash(s), [&](std::uint32_t place) { return name(place) == s; },
      [](std::uint32_t) { return true; }, [](std::size_t) { return false; });
}

const Titles::Names& Titles::names() const {
  std::call_once(names_once_, [this] {
    Names& n = names_;
    n.lowered.reserve(text_.size());
    n.ends.reserve(notes_.size());
    n.path_sizes.reserve(notes_.size());
    std::size_t count = 0;
    // A title is lower-cased apart, so the names never hold more than they
    // keep, nor outgrow their room for the last note's title.
    std::string title_lowered;
    for (std::size_t i = 0; i < notes_.size(); ++i) {
      const std::size_t from = n.lowered.size();
      chars::append_lower(n.lowered, path(i));
      const std::size_t path_size = n.lowered.size() - from;
      title_lowered.clear();
      chars::append_lower(title_lowered, title(i));
      const std::string_view own = std::string_view(n.lowered).substr(from);
      const std::string_view bare = without_md(own), file = after_slash(bare);
      // A note's names that are the same bytes are one name.
      count += 1 + (file.size() != bare.size()) + (path_size != bare.size());
      // Mostly the title is the path's file name: then that name serves.
      if (title_lowered != file) {
        n.lowered += title_lowered;
        ++count;
      }
      n.ends.push_back(n.lowered.size());
      n.path_sizes.push_back(static_cast<std::uint32_t>(path_size));
    }
    n.slots.assign(std::bit_ceil(count + count / 2 + 1), 0);
    for (std::size_t i = 0; i < notes_.size(); ++i) {
      const bool own_title = n.ends[i] - (i == 0 ? 0 : n.ends[i - 1]) > n.path_sizes[i];
      for (std::uint32_t which = own_title ? kTitle : kBare; which < kWhich; ++which) {
        // Places fit 32 bits: fewer than 2^30 notes, far beyond what memory holds.
        const auto place = static_cast<std::uint32_t>(i * kWhich + which);
        const std::string_view name = n.name(place);
        const std::uint64_t hash = words::WordTable::hash(name);
        // A name already placed keeps its first note; a new one takes the
        // free slot its walk ends at.
        words::HashSlots::probe(
            n.slots, hash, [&](std::uint32_t at) { return n.name(at) == name; }, [](std::uint32_t) {},
            [&](std::size_t free) { n.slots[free] = words::HashSlots::slot(hash, place); });
      }
    }
  });
  return names_;
}

const std::vector<Titles::Candidate>& Titles::candidates() const {
  std::call_once(candidates_once_, [this] {
    const std::size_t limit = std::min(notes_.size(), kMaxCandidates);
    // A normalised title has no more characters than the title has bytes.
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < limit; ++i) bytes += title(i).size();
    narrow_.reserve(bytes);
    std::vector<Candidate> listed;
    std::vector<std::uint32_t> lengths;
    listed.reserve(limit);
    lengths.reserve(limit);
    for (std::size_t i = 0; i < limit; ++i) {
      const std::u32string normed = suggest::norm(title(i));
      if (normed.empty()) continue;
      const bool wide = std::any_of(normed.begin(), normed.end(), [](char32_t c) { return c > 0xFF; });
      Candidate c;
      c.note = static_cast<std::uint32_t>(i);
      c.wide = wide;
      c.at = static_cast<std::uint32_t>(wide ? wide_.size() : narrow_.size());
      c.chars = char_bits(normed);
      if (wide) {
        wide_ += normed;
      } else {
        for (const char32_t ch : normed) narrow_.push_back(static_cast<char>(ch));
      }
      listed.push_back(c);
      lengths.push_back(static_cast<std::uint32_t>(normed.size()));
    }
    if (listed.empty()) return;
    // Grouped by length, each group in note order.
    length_starts_.assign(*std::max_element(lengths.begin(), lengths.end()) + 2, 0);
    for (const std::uint32_t length : lengths) ++length_starts_[length + 1];
    for (std::size_t length = 1; length < length_starts_.size(); ++length) length_starts_[length] += length_starts_[length - 1];
    std::vector<std::uint32_t> next(length_starts_.begin(), length_starts_.end() - 1);
    candidates_.resize(listed.size());
    for (std::size_t k = 0; k < listed.size(); ++k) candidates_[next[lengths[k]]++] = listed[k];
  });
  return candidates_;
}

bool Titles::resolves(std::string_view target) const {
  const std::string lowered = chars::lower(target);
  const std::string_view key = without_md(lowered);
  const Names& names = this->names();
  return names.contains(key) || names.contains(after_slash(key));
}

std::optional<suggest::Match> Titles::closest(std::string_view name, std::string_view folder) const {
  const std::u32string a = suggest::norm(name);
  if (a.empty()) return std::nullopt;
  const std::uint64_t a_bits = char_bits(a);
  std::vector<std::size_t> row;
  const std::vector<Candidate>& candidates = this->candidates();
  std::optional<std::uint32_t> best;
  float best_score = 0, best_similarity = 0;
  for (std::size_t length = 1; length + 1 < length_starts_.size(); ++length) {
    const std::size_t m = std::max(a.size(), length);
    const std::size_t g = m - std::min(a.size(), length);
    if (10 * g > kGapTenths * m) continue;
    // Every distance that can reach the threshold is at most 0.3 m.
    const std::size_t bound = (kGapTenths * m) / 10 + 1;
    for (std::size_t k = length_starts_[length]; k < length_starts_[length + 1]; ++k) {
      const Candidate& c = candidates[k];
      if (fewest_edits(a_bits, c.chars) > bound) continue;
      std::size_t d;
      if (c.wide) {
        d = distance::bounded(a, std::u32string_view(wide_).substr(c.at, length), bound, row);
      } else {
        const std::span<const unsigned char> b(reinterpret_cast<const unsigned char*>(narrow_.data()) + c.at, length);
        d = a.size() >= length ? distance::bounded_along(a, b, bound, row) : distance::bounded_along(b, a, bound, row);
      }
      if (d > bound) continue;
      const float similarity = 1.0f - static_cast<float>(d) / static_cast<float>(m);
      if (similarity < kThreshold) continue;
      const float score = similarity + (folder_of(path(c.note)) == folder ? kSameFolderBonus : 0.0f);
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
  return suggest::Match{std::string(title(*best)), best_similarity};
}

}  // namespace lint::titles
