// JSON-RPC 2.0 messages as the MCP server reads and answers them: the check
// of one request object, error replies, and the compact rendering of reply
// lines. Rendering never fails: a value that cannot be written gives a fixed
// internal-error line.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "json/json.hpp"
#include "mcp/error.hpp"

namespace mcp::protocol::jsonrpc {

inline constexpr std::int64_t kParseError = -32700;
inline constexpr std::int64_t kInvalidRequest = -32600;
inline constexpr std::int64_t kMethodNotFound = -32601;
inline constexpr std::int64_t kInvalidParams = -32602;
inline constexpr std::int64_t kInternalError = -32603;

// Written when a reply cannot be serialised; 92 bytes.
inline constexpr std::string_view kFallbackLine =
    R"({"jsonrpc":"2.0","id":null,"error":{"code":-32603,"message":"the reply could not be built"}})";

struct Request {
  std::string method;  // never empty
  json::Value id;      // a number or a string, as received
  json::Value params;  // always an object
};

// Nothing of a notification is kept: it is never answered.
struct Notification {};

using Message = std::variant<Request, Notification>;

struct ErrorReply {
  std::string message;
  json::Value id;  // null when the request's id is not known
  std::int64_t code = 0;

  // {"error":{"code","message"},"id","jsonrpc":"2.0"}
  json::Value to_value() const;
};

// The JSON word of a value's kind in messages: "null", "boolean", "number",
// "string", "array" or "object".
std::string_view kind_word(const json::Value& value);

// Checks `method`, then `params`, then `id`; the first failure is the answer.
std::expected<Message, ErrorReply> one(const json::Value& object);

// {"id","jsonrpc":"2.0","result"}
json::Value success(json::Value id, json::Value result);

std::string render(const json::Value& value);

// Writes the line and a line feed to the descriptor, retrying interrupted
// and partial writes.
std::expected<void, error::Error> write_line(int fd, std::string_view line);

}  // namespace mcp::protocol::jsonrpc
