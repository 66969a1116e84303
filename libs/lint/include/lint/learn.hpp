// What the vault learns from one note: its style vote and its words. Pure,
// so the session computes it for many notes at once on worker threads and
// merges the results in order.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "lint/style.hpp"
#include "lint/words.hpp"

namespace lint::learn {

struct NoteLearning {
  style::Vote vote;
  words::WordTable words;  // distinct, lower-case, in the order first met
  // The same words as ids of a table they were interned into, when the
  // caller did that already (then `words` may be empty).
  std::optional<std::vector<std::uint32_t>> ids;
};

NoteLearning learn(std::string_view text);
// The note's vote, with its words into `words` (cleared first, its room
// kept), for callers that reuse one table for note after note.
style::Vote learn_into(std::string_view text, words::WordTable& words);

}  // namespace lint::learn
