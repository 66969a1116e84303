// One MCP run: the open session, the registry of commands, the start-up
// switches and the assistant's plugin-tool switches. It answers one input
// line at a time and keeps nothing of its own between lines; lasting state
// lives in the session.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.hpp"
#include "mcp/calls/context.hpp"
#include "mcp/calls/switches.hpp"
#include "mcp/options.hpp"
#include "mcp/protocol/jsonrpc.hpp"

namespace mcp::protocol::server {

using calls::context::Clock;
using calls::context::Registry;
using calls::context::Session;

// Arrays and objects of one input line may nest this deep, the outermost
// one included.
inline constexpr std::size_t kMaxDepth = 127;
inline constexpr std::size_t kMaxBatch = 32;

class Server {
 public:
  // `vault` is the vault folder as the user gave it; it locates the running
  // application for the control channel.
  Server(Session session, Registry registry, Options options, std::string vault);

  Session session;
  const Registry registry;
  // Built from `registry` when the server is made.
  const calls::context::CommandsByTool commands_by_tool;
  Options options;
  std::string vault;
  calls::switches::Switches switches;
  // The monotonic clock the 30-second rule reads.
  Clock clock = &std::chrono::steady_clock::now;

  // What the tool calls of one message work with.
  calls::context::Context context();

  // One line, its line breaks removed: the reply line, or nothing.
  std::optional<std::string> handle_line(std::string_view line);
  // The reply line of one message; nothing for a notification.
  std::optional<std::string> handle_message(const jsonrpc::Message& message);
};

std::string render_error(const jsonrpc::ErrorReply& reply);

}  // namespace mcp::protocol::server
