// The scan queue of an open vault and its progress. A scan is filled once
// when the vault opens and drained by `Session::index_step`; `done` never
// wraps, `finished` is set once and never cleared.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <vector>
#include <string>

#include "engine/error.hpp"
#include "engine/spec.hpp"
#include "json/json.hpp"

namespace engine::vault::session {
class Session;
}

namespace engine::vault::indexing {

struct Progress {
  std::uint64_t total = 0;
  std::uint64_t done = 0;
  bool paused = false;
  bool finished = false;
  bool operator==(const Progress&) const = default;
};

struct ScanState {
  std::deque<std::string> queue;
  std::uint64_t total = 0;
  std::uint64_t done = 0;
  bool paused = false;
  bool finished = false;

  Progress progress() const { return {total, done, paused, finished}; }
};

// A time budget: whole seconds, then nanoseconds below one second.
struct Budget {
  std::uint64_t seconds = 0;
  std::uint32_t nanos = 0;

  static constexpr Budget unlimited() { return {UINT64_MAX, 999999999}; }
};

// {"done","finished","paused","total"}.
json::Value progress_json(const session::Session& session);

// Handlers of `index.pause` and `index.resume`.
std::expected<json::Value, error::CommandError> pause(session::Session& session, const json::Value& params);
std::expected<json::Value, error::CommandError> resume(session::Session& session, const json::Value& params);

// The declarations of the area, in registration order.
std::vector<spec::CommandSpec<session::Session>> specs();

}  // namespace engine::vault::indexing

namespace engine::vault::external {

struct Event {
  enum class Kind { Changed, Removed };
  Kind kind = Kind::Changed;
  std::string path;
};

enum class Outcome { Updated, Removed, Conflict };

}  // namespace engine::vault::external
