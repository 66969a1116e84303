/*
 * Works out additions to a search ranking, with the reasons for them. The constructor reads the
 * links and tags of the top notes once; for_note then weighs a path against that state and the
 * question's terms, and keeps the answer for later calls with the same path. recency stands apart:
 * it turns modification times into a bonus relative to the other notes in the list.
 */
#include "knowledge/rank/boost.hpp"

#include <algorithm>

#include "knowledge/tokens.hpp"
#include "text/unicode.hpp"

namespace knowledge::rank::boost {

// Trimming comes first, so that leading space cannot hide the '#': " ##Rust" becomes "rust". Both
// sides of the shared-tag comparison pass through here.
std::string normalise_tag(std::string_view tag) {
  std::string_view t = text::trim(tag);
  while (!t.empty() && t.front() == '#') t.remove_prefix(1);
  return text::to_lower(t);
}

Boost::Boost(const graph::Signals& signals, bool follow_links, bool use_tags,
             const std::vector<std::string>& top_notes, const std::vector<std::string>& question_terms)
    : signals_(signals), follow_links_(follow_links), use_tags_(use_tags) {
  for (const auto& note : top_notes) {
    auto links = signals_.links(note);
    top_links_.emplace_back(note, std::set<std::string, std::less<>>(links.begin(), links.end()));
  }
  for (const auto& note : top_notes) {
    for (const auto& tag : signals_.tags(note)) top_tags_.insert(normalise_tag(tag));
  }
  question_terms_.insert(question_terms.begin(), question_terms.end());
}

const std::pair<double, std::vector<Signal>>& Boost::for_note(const std::string& path) {
  if (auto it = memo_.find(path); it != memo_.end()) return it->second;
  double boost = 0;
  std::vector<Signal> reasons;
  // A top note gets no link boost and no shared-tag boost, since its own tags are in top_tags_ and
  // would match themselves. A question-tag match still counts for it.
  const bool top = std::any_of(top_links_.begin(), top_links_.end(), [&](const auto& e) { return e.first == path; });

  if (!top && follow_links_) {
    auto own_list = signals_.links(path);
    std::set<std::string, std::less<>> own(own_list.begin(), own_list.end());
    for (const auto& [t, links] : top_links_) {
      std::string reason;
      if (links.contains(path)) {
        reason = "linked from " + t;
      } else if (own.contains(t)) {
        reason = "links to " + t;
      }
      if (!reason.empty()) {
        // Set once before the break, so links with several top notes earn no more than a link with
        // one; the first in top_notes order gives the reason.
        boost = kLinkBoost;
        reasons.push_back({SignalKind::Link, std::move(reason)});
        break;
      }
    }
  }

  if (use_tags_) {
    std::vector<std::string> tags;
    for (const auto& tag : signals_.tags(path)) tags.push_back(normalise_tag(tag));
    bool matched = false;
    if (!question_terms_.empty()) {
      for (const auto& tag : tags) {
        std::size_t i = 0;
        while (i < tag.size() && !matched) {
          // Tags are matched piece by piece: "dev/rust-lang" gives "dev", "rust" and "lang",
          // stemmed before the lookup, so question_terms must hold stems too.
          std::size_t j = tag.find_first_of("-/_ ", i);
          if (j == std::string::npos) j = tag.size();
          if (j > i && question_terms_.contains(tokens::stem(std::string_view(tag).substr(i, j - i)))) matched = true;
          i = j + 1;
        }
        if (matched) {
          boost += kQuestionTagBoost;
          reasons.push_back({SignalKind::Tag, "tag #" + tag + " matches the question"});
          break;
        }
      }
    }
    // Tried only when no tag matched the question, so a note earns at most one tag boost.
    if (!matched && !top_tags_.empty()) {
      for (const auto& tag : tags) {
        if (!top_tags_.contains(tag)) continue;
        if (!top) {
          boost += kSharedTagBoost;
          reasons.push_back({SignalKind::Tag, "tag #" + tag + " shared with the top results"});
        }
        break;
      }
    }
  }
  return memo_.emplace(path, std::make_pair(boost, std::move(reasons))).first->second;
}

std::map<std::string, double, std::less<>> recency(const graph::Signals& signals,
                                                   const std::vector<std::string>& paths) {
  // Each note is looked at once, however many of its passages are in the list.
  std::vector<const std::string*> unique;
  unique.reserve(paths.size());
  for (const auto& p : paths) unique.push_back(&p);
  std::sort(unique.begin(), unique.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
  unique.erase(std::unique(unique.begin(), unique.end(), [](const std::string* a, const std::string* b) { return *a == *b; }),
               unique.end());
  std::vector<std::pair<const std::string*, std::uint64_t>> dated;
  for (const auto* p : unique) {
    if (auto t = signals.modified(*p)) dated.emplace_back(p, *t);
  }
  std::map<std::string, double, std::less<>> out;
  if (dated.size() < 2) return out;
  std::uint64_t lo = dated[0].second, hi = dated[0].second;
  for (const auto& [p, t] : dated) {
    lo = std::min(lo, t);
    hi = std::max(hi, t);
  }
  // Equal times give no order, and the span below would be a zero divisor.
  if (lo >= hi) return out;
  const double span = static_cast<double>(hi - lo);
  // Linear from oldest to newest: times 100, 150 and 200 give 0, half and all of kMaxRecency.
  // Undated notes get no entry.
  for (const auto& [p, t] : dated) out[*p] = kMaxRecency * static_cast<double>(t - lo) / span;
  return out;
}

}  // namespace knowledge::rank::boost
