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
#include <vector>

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

// A request id as its reply carries it: JSON text, "null" when the id is
// not known. A numeric id keeps the text it was written with, so an id too
// long or too large for a double comes back unchanged.
struct Id {
  std::string text = "null";

  // The compact text of a string or number id, null for others. A number
  // read as a float may be spelt otherwise than it was sent: its source
  // text replaces this (`id_sources`).
  static Id of(const json::Value& id);
  bool operator==(const Id&) const = default;
};

struct Request {
  std::string method;  // never empty
  Id id;               // a number or a string, as received
  json::Value params;  // always an object
  bool id_needs_source = false;  // a number the parsed value does not spell as written
};

// Nothing of a notification is kept: it is never answered.
struct Notification {};

// A client's answer to a request: an object with `result` or `error` and no
// `method`. This server sends no requests, so it is dropped unanswered.
struct Response {};

using Message = std::variant<Request, Notification, Response>;

struct ErrorReply {
  std::string message;
  Id id;  // null when the request's id is not known
  std::int64_t code = 0;

  // {"error":{"code","message"},"id","jsonrpc":"2.0"}
  std::string render() const;
};

// The JSON word of a value's kind in messages: "null", "boolean", "number",
// "string", "array" or "object".
std::string_view kind_word(const json::Value& value);

// A response is recognised first; then checks `method`, `params` and `id`;
// the first failure is the answer.
std::expected<Message, ErrorReply> one(const json::Value& object);

// The source text of the member `id` of each message object of a valid JSON
// line (the object of a single message, each element of a batch), the last
// one where it stands twice; empty where there is none.
std::vector<std::string_view> id_sources(std::string_view line);

// {"id","jsonrpc":"2.0","result"}, or the fixed fallback line when the
// result cannot be written.
std::string render_success(const Id& id, const json::Value& result);

std::string render(const json::Value& value);

// Writes the line and a line feed to the descriptor, retrying interrupted
// and partial writes.
std::expected<void, error::Error> write_line(int fd, std::string_view line);

}  // namespace mcp::protocol::jsonrpc
