// What the vault learns from one note: its style vote and its words. Pure,
// so the session computes it for many notes at once on worker threads and
// merges the results in order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lint/style.hpp"

namespace lint::learn {

struct NoteLearning {
  style::Vote vote;
  std::vector<std::string> words;  // distinct, lower-case, in no particular order
};

NoteLearning learn(std::string_view text);

}  // namespace lint::learn
