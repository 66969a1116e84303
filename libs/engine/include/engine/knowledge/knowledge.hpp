// The session's knowledge-retrieval state: when the last build finished, how
// long the last search took, and the folders kept out. Only the state the
// session reads or sets lives here; setting it cannot fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine::knowledge {

struct Knowledge {
  std::optional<std::uint64_t> built_at;        // Unix seconds of the last completed build
  std::optional<std::uint64_t> last_search_ms;  // absent before the first knowledge search
  bool vocab_from_cache = false;
  std::vector<std::string> excluded;

  void set_excluded(std::vector<std::string> folders) { excluded = std::move(folders); }
};

}  // namespace engine::knowledge
