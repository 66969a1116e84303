// Ranked search results: one hit per matching note with its BM25 score,
// whether a query term is in the note's title, and up to three snippets
// (note lines holding query terms, with the byte ranges of those terms).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vt::index::search::rank {

inline constexpr std::size_t MAX_SNIPPETS = 3;
inline constexpr std::size_t SNIPPET_CANDIDATE_LINES = 12;
inline constexpr std::size_t SNIPPET_CHARS = 200;

struct Snippet {
  std::string text;  // the line, trimmed, cut to its first 200 characters
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // query-term tokens in `text`
  std::uint32_t line = 0;                                  // 1-based
  bool operator==(const Snippet&) const = default;
};

struct Hit {
  std::string path;
  std::vector<Snippet> snippets;
  float score = 0.0f;
  bool title_match = false;
};

}  // namespace vt::index::search::rank
