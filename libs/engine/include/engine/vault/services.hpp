// The session's hooks into subsystems that are filled in later (knowledge
// retrieval, the linter's state, the grammar downloader). Each holds only
// the state the session itself reads or sets; their operations do nothing
// yet and cannot fail.
#pragma once

#include <cstdint>
#include <map>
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

namespace engine::lint {

struct Lint {
  // Dismissed issue keys per note path; no entry holds an empty list.
  std::map<std::string, std::vector<std::string>, std::less<>> dismissed;
};

}  // namespace engine::lint

namespace syntax::fetch {

// Fetches grammar files; the downloading implementation comes with the
// grammar commands.
class Transport {
 public:
  virtual ~Transport() = default;
};

class Curl final : public Transport {};

}  // namespace syntax::fetch
