/*
 * Keeps per-thread state about the commands in progress: the current id, how many are running, and
 * whether a prewritten result is wanted. The state is thread-local, so set_current and
 * clear_current have to be paired on the same thread.
 */
#include "engine/registry.hpp"

#include "engine/prewritten.hpp"

#include <fmt/format.h>

namespace engine::registry {

namespace {
thread_local std::optional<std::string> current;
thread_local std::size_t running = 0;  // commands in progress on this thread
thread_local bool prewritten_wanted = false;
}  // namespace

std::optional<std::string> current_command_id() { return current; }

// Only the outermost command qualifies: a command started inside another raises the count to 2 and
// gets false.
bool prewritten_result_wanted() { return prewritten_wanted && running == 1; }

PrewrittenResults::PrewrittenResults() : before_(prewritten_wanted) { prewritten_wanted = true; }
// Puts back the earlier value rather than false, so an inner guard does not cancel an outer one.
PrewrittenResults::~PrewrittenResults() { prewritten_wanted = before_; }

namespace detail {
void set_current(std::string_view id) {
  current = std::string(id);
  ++running;
}
void clear_current() {
  current.reset();
  if (running > 0) --running;
}
}  // namespace detail

std::expected<json::Value, error::Error> params_as_object(std::string_view id, const json::Value& params) {
  if (params.is_null()) return json::Value::object();
  if (params.is_object()) return params;
  return std::unexpected(error::Error::invalid_params(
      id, fmt::format("params must be a JSON object or null, found {}", params::value_kind_word(params))));
}

}  // namespace engine::registry
