// The second opinion on BM25 hits: a boost per candidate note for links to
// or from the request's top notes and for tags that name a question word or
// are shared with the top notes, each with its reason; and a small bonus for
// recent modification relative to the other candidates. Built for one
// request; each note's boost is computed once and remembered.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "knowledge/graph.hpp"
#include "knowledge/rank/rank.hpp"

namespace knowledge::rank::boost {

inline constexpr double kLinkBoost = 0.3;
inline constexpr double kQuestionTagBoost = 0.25;
inline constexpr double kSharedTagBoost = 0.1;
inline constexpr double kMaxRecency = 0.08;

// Trimmed, leading `#` removed, lower-cased.
std::string normalise_tag(std::string_view tag);

class Boost {
 public:
  Boost(const graph::Signals& signals, bool follow_links, bool use_tags, const std::vector<std::string>& top_notes,
        const std::vector<std::string>& question_terms);
  const std::pair<double, std::vector<Signal>>& for_note(const std::string& path);

 private:
  const graph::Signals& signals_;
  std::vector<std::pair<std::string, std::set<std::string, std::less<>>>> top_links_;
  std::set<std::string, std::less<>> top_tags_;
  std::set<std::string, std::less<>> question_terms_;
  std::map<std::string, std::pair<double, std::vector<Signal>>, std::less<>> memo_;
  bool follow_links_;
  bool use_tags_;
};

// 0 for the oldest candidate to 0.08 for the newest; empty with fewer than
// two dated candidates or when all share one time.
std::map<std::string, double, std::less<>> recency(const graph::Signals& signals,
                                                   const std::vector<std::string>& paths);

}  // namespace knowledge::rank::boost
