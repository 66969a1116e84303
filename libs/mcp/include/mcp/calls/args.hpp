// Readers of one argument of a composed alias tool. Every failure is the
// tool error `invalid_params` naming the argument.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.hpp"
#include "mcp/calls/call.hpp"

namespace mcp::calls::args {

// A string exactly as received (empty allowed); anything else, absence
// included, is "`{}` must be a string".
std::expected<std::string, call::ToolError> text(const json::Value& args, std::string_view name);
// Absent, null or white space alone give nothing; a string is kept as
// received; another kind is "`{}` must be a string, found {}".
std::expected<std::optional<std::string>, call::ToolError> optional_text(const json::Value& args,
                                                                         std::string_view name);
// Absent or null give `fallback`; another kind than a boolean is
// "`{}` must be a boolean, found {}".
std::expected<bool, call::ToolError> flag(const json::Value& args, std::string_view name, bool fallback);

// The argument under `name`, or null when absent or when `args` is no object.
const json::Value* find(const json::Value& args, std::string_view name);

}  // namespace mcp::calls::args
