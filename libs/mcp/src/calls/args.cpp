/*
 * Reads single members out of a tool's argument object and turns a wrong kind into an
 * `invalid_params` error naming the member. The typed readers all go through `find`, and differ in
 * how they treat absent, null and blank values.
 */
#include "mcp/calls/args.hpp"

#include <fmt/format.h>

#include "mcp/protocol/jsonrpc.hpp"
#include "text/unicode.hpp"

namespace mcp::calls::args {

using call::ToolError;

// The pointer leads into `args` and lives no longer than it. A member holding null is found, not
// reported as absent.
const json::Value* find(const json::Value& args, std::string_view name) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(name);
  return it == args.end() ? nullptr : &*it;
}

std::expected<std::string, ToolError> text(const json::Value& args, std::string_view name) {
  const json::Value* v = find(args, name);
  if (!v || !v->is_string()) {
    return std::unexpected(ToolError::make("invalid_params", fmt::format("`{}` must be a string", name)));
  }
  return v->get<std::string>();
}

// Blank text counts as absent, but other text comes back untrimmed: " a " keeps its spaces.
std::expected<std::optional<std::string>, ToolError> optional_text(const json::Value& args, std::string_view name) {
  const json::Value* v = find(args, name);
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) {
    return std::unexpected(ToolError::make(
        "invalid_params",
        fmt::format("`{}` must be a string, found {}", name, protocol::jsonrpc::kind_word(*v))));
  }
  const auto& s = v->get_ref<const std::string&>();
  if (::text::trim(s).empty()) return std::optional<std::string>();
  return std::optional<std::string>(s);
}

std::expected<bool, ToolError> flag(const json::Value& args, std::string_view name, bool fallback) {
  const json::Value* v = find(args, name);
  if (!v || v->is_null()) return fallback;
  if (!v->is_boolean()) {
    return std::unexpected(ToolError::make(
        "invalid_params",
        fmt::format("`{}` must be a boolean, found {}", name, protocol::jsonrpc::kind_word(*v))));
  }
  return v->get<bool>();
}

}  // namespace mcp::calls::args
