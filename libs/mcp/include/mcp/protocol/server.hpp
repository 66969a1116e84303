// One MCP run: the open session, the registry of commands, the start-up
// switches and the assistant's plugin-tool switches. It answers one input
// line at a time and keeps nothing of its own between lines; lasting state
// lives in the session.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "engine/registry.hpp"
#include "engine/vault/session.hpp"
#include "json/json.hpp"
#include "mcp/calls/switches.hpp"
#include "mcp/options.hpp"
#include "mcp/protocol/jsonrpc.hpp"

namespace mcp::protocol::server {

using Session = engine::vault::session::Session;
using Registry = engine::registry::Registry<Session>;
using Clock = std::chrono::steady_clock::time_point (*)();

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
  Registry registry;
  Options options;
  std::string vault;
  calls::switches::Switches switches;
  // The monotonic clock the 30-second rule reads.
  Clock clock = &std::chrono::steady_clock::now;

  // One line, its line breaks removed: the reply line, or nothing.
  std::optional<std::string> handle_line(std::string_view line);
  // The reply value of one message; nothing for a notification.
  std::optional<json::Value> handle_message(const jsonrpc::Message& message);
};

std::string render_error(const jsonrpc::ErrorReply& reply);

}  // namespace mcp::protocol::server
