// Notes that resemble a note: the passage index searched with the note's
// most distinctive words (at most 12, weighted by tf × idf), one entry per
// other note, each represented by its best readable passage.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "knowledge/rank/rank.hpp"

namespace knowledge::rank::related {

inline constexpr std::size_t kMaxDistinctive = 12;
inline constexpr std::size_t kSnippetChars = 160;

struct RelatedNote {
  std::string path;
  float score = 0;
  std::string snippet;
  std::vector<Signal> signals;
};

std::vector<std::pair<std::string, float>> distinctive_words(const index::Index& index, std::string_view text);
// White space runs collapsed to single spaces; over 160 characters, the first
// 160 and "…".
std::string one_line(std::string_view text);

std::expected<std::vector<RelatedNote>, error::Error> related(const index::Index& index, const vocab::Vocab& vocab,
                                                             const graph::Signals& signals, const Switches& switches,
                                                             std::string_view source, std::size_t limit,
                                                             Notes& notes);

json::Value notes_json(const std::vector<RelatedNote>& list);

}  // namespace knowledge::rank::related
