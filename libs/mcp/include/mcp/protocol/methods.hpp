// The MCP methods: the handshake, ping, tools and note resources. Each takes
// the request's parameters object (always an object) and gives the result
// value or the JSON-RPC error to answer with; the request id is added by the
// caller. Tool failures are not JSON-RPC errors: they come back inside a
// successful `tools/call` result.
#pragma once

#include <expected>
#include <string_view>

#include "json/json.hpp"
#include "mcp/protocol/jsonrpc.hpp"

namespace mcp::protocol::server {
class Server;
}

namespace mcp::protocol::methods {

using server::Server;

inline constexpr std::string_view kProtocolVersion = "2025-06-18";
inline constexpr std::size_t kResourcePage = 1000;

// An error reply without its id; the caller sets it.
using Answer = std::expected<json::Value, jsonrpc::ErrorReply>;

Answer initialize(const json::Value& params);
Answer tools_list(Server& server);
Answer tool_call(Server& server, const json::Value& params);
Answer resources_list(Server& server, const json::Value& params);
Answer resources_read(Server& server, const json::Value& params);

// The answer to a request, by method name.
Answer dispatch(Server& server, std::string_view method, const json::Value& params);

}  // namespace mcp::protocol::methods
