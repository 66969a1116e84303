#include "engine/registry.hpp"

#include <fmt/format.h>

namespace engine::registry {

namespace {
thread_local std::optional<std::string> current;
}  // namespace

std::optional<std::string> current_command_id() { return current; }

namespace detail {
void set_current(std::string_view id) { current = std::string(id); }
void clear_current() { current.reset(); }
}  // namespace detail

std::expected<json::Value, error::Error> params_as_object(std::string_view id, const json::Value& params) {
  if (params.is_null()) return json::Value::object();
  if (params.is_object()) return params;
  return std::unexpected(error::Error::invalid_params(
      id, fmt::format("params must be a JSON object or null, found {}", params::value_kind_word(params))));
}

}  // namespace engine::registry
