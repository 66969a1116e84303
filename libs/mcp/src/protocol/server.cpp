#include "mcp/protocol/server.hpp"

#include <fmt/format.h>

#include "mcp/calls/tools.hpp"
#include "mcp/protocol/methods.hpp"
#include "text/unicode.hpp"

namespace mcp::protocol::server {

using jsonrpc::ErrorReply;

Server::Server(Session session_, Registry registry_, Options options_, std::string vault_)
    : session(std::move(session_)),
      registry(std::move(registry_)),
      commands_by_tool(calls::tools::commands_by_tool(registry)),
      options(options_),
      vault(std::move(vault_)) {}

calls::context::Context Server::context() {
  return calls::context::Context{session, registry, commands_by_tool, options, switches, vault, clock};
}

std::string render_error(const ErrorReply& reply) { return jsonrpc::render(reply.to_value()); }

std::optional<json::Value> Server::handle_message(const jsonrpc::Message& message) {
  const auto* request = std::get_if<jsonrpc::Request>(&message);
  if (!request) return std::nullopt;
  auto answer = methods::dispatch(*this, request->method, request->params);
  if (!answer) {
    answer.error().id = request->id;
    return answer.error().to_value();
  }
  return jsonrpc::success(request->id, std::move(*answer));
}

std::optional<std::string> Server::handle_line(std::string_view line) {
  if (text::trim(line).empty()) return std::nullopt;
  auto parsed = json::parse(line, kMaxDepth);
  if (!parsed) return render_error(ErrorReply{"the line is not valid JSON", nullptr, jsonrpc::kParseError});
  const json::Value& value = *parsed;

  if (value.is_object()) {
    auto message = jsonrpc::one(value);
    if (!message) return render_error(message.error());
    auto reply = handle_message(*message);
    if (!reply) return std::nullopt;
    return jsonrpc::render(*reply);
  }

  if (value.is_array()) {
    if (value.empty()) {
      return render_error(ErrorReply{"a batch must hold at least one request", nullptr, jsonrpc::kInvalidRequest});
    }
    if (value.size() > kMaxBatch) {
      return render_error(
          ErrorReply{fmt::format("a batch holds at most {} requests", kMaxBatch), nullptr, jsonrpc::kInvalidRequest});
    }
    // The whole batch is checked before any of it runs.
    std::vector<jsonrpc::Message> messages;
    messages.reserve(value.size());
    for (const auto& entry : value) {
      if (!entry.is_object()) {
        return render_error(ErrorReply{
            fmt::format("a batch entry must be a request object, found {}", jsonrpc::kind_word(entry)), nullptr,
            jsonrpc::kInvalidRequest});
      }
      auto message = jsonrpc::one(entry);
      if (!message) return render_error(message.error());
      messages.push_back(std::move(*message));
    }
    json::Value answers = json::Value::array();
    for (const auto& message : messages) {
      if (auto reply = handle_message(message)) answers.push_back(std::move(*reply));
    }
    if (answers.empty()) return std::nullopt;
    return jsonrpc::render(answers);
  }

  return render_error(
      ErrorReply{"a message must be a request object or an array of them", nullptr, jsonrpc::kInvalidRequest});
}

}  // namespace mcp::protocol::server
