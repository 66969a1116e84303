// Running one engine command for an MCP client: in the running desktop
// application (with --via-control, when it answers) or in the server's own
// session behind the write and delete gate, and turning the outcome into a
// `tools/call` result. Failures are tool errors, never JSON-RPC errors, and
// no exception leaves here.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "engine/error.hpp"
#include "json/json.hpp"
#include "mcp/calls/context.hpp"

namespace mcp::calls::call {

using context::Context;

inline constexpr long long kTimeLimitSeconds = 30;

// A tool's failure is a handler's failure: the same code and message.
using ToolError = engine::error::CommandError;

using Outcome = std::expected<json::Value, ToolError>;

// A handler's failure keeps its own code and message; any other engine
// error gives its kind's code and its display text.
ToolError engine_error(const engine::error::Error& e);

Outcome run_command(const Context& ctx, std::string_view id, const json::Value& params);

// {"content":[{"text","type":"text"}],"isError","structuredContent"}, the
// last only when the value is an object.
json::Value payload(json::Value value, bool is_error);
// The payload of a tool error: {"error":{"code","message"}} with isError.
json::Value error_payload(const ToolError& error);

// `note.read` of the path; its `content`.
std::expected<std::string, ToolError> read_note(const Context& ctx, std::string_view path);
// `note.write` of the path and text. The text is the note this server
// composed, held to the note's own limit, not to the cap on what a client
// sends.
Outcome write_text(const Context& ctx, std::string_view path, std::string_view text);

}  // namespace mcp::calls::call
