// The batch review the session holds, one at a time, in memory only: the
// notes still to read, the proposals read so far and the settings of the
// checks. Empty when a session opens.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/batch/types.hpp"

namespace lint::titles {
class Titles;
}

namespace engine::batch::state {

struct BatchState {
  // Still to read; the next one is taken from the back, so the paths are
  // stored in descending order and read ascending.
  std::vector<std::string> queue;
  std::vector<types::Proposal> proposals;  // in the order read
  std::shared_ptr<const ::lint::titles::Titles> titles;  // for the linter; lint check only
  std::optional<std::string> replace_find;
  std::optional<std::string> replace_with;  // none: every match stays itself
  bool replace_case = false;
  bool replace_word = false;
  bool json = false;
  bool lint = false;
  bool labels = false;
  std::size_t total = 0;
  bool running = false;
  bool cancelled = false;
};

}  // namespace engine::batch::state
