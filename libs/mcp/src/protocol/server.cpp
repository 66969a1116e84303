/*
 * Turns one line of input into at most one line of reply. handle_line parses the text, builds a
 * message from a lone object or from each entry of an array, and passes them in order to
 * handle_message. That dispatches a request by its method and renders the result or the error
 * under the request's id. Messages that are not requests produce no reply, so a line can be
 * handled and still give nullopt.
 */
#include "mcp/protocol/server.hpp"

#include <fmt/format.h>

#include "mcp/calls/tools.hpp"
#include "mcp/protocol/methods.hpp"
#include "text/unicode.hpp"

namespace mcp::protocol::server {

using jsonrpc::ErrorReply;

// commands_by_tool is built from the member registry, as registry_ has been moved from by then.
// Members are initialized in declaration order, so registry must stay declared before
// commands_by_tool.
Server::Server(Session session_, Registry registry_, Options options_, std::string vault_)
    : session(std::move(session_)),
      registry(std::move(registry_)),
      commands_by_tool(calls::tools::commands_by_tool(registry)),
      options(options_),
      vault(std::move(vault_)) {}

calls::context::Context Server::context() {
  return calls::context::Context{session, registry, commands_by_tool, options, switches, vault, clock};
}

std::string render_error(const ErrorReply& reply) { return reply.render(); }

std::optional<std::string> Server::handle_message(const jsonrpc::Message& message) {
  const auto* request = std::get_if<jsonrpc::Request>(&message);
  if (!request) return std::nullopt;
  auto answer = methods::dispatch(*this, request->method, request->params);
  if (!answer) {
    // dispatch sees the method and params but not the id, so the error gets its id here.
    answer.error().id = request->id;
    return answer.error().render();
  }
  return jsonrpc::render_success(request->id, *answer);
}

namespace {

// Gives the requests whose ids are numbers the parsed value does not spell
// as written the ids' own text.
void take_id_sources(std::string_view line, std::vector<jsonrpc::Message>& messages) {
  bool needed = false;
  for (const auto& m : messages) {
    if (const auto* r = std::get_if<jsonrpc::Request>(&m)) needed = needed || r->id_needs_source;
  }
  if (!needed) return;
  const auto sources = jsonrpc::id_sources(line);
  // Sources and messages are paired by position, so both must keep the order of the line. An empty
  // source leaves the parsed id as it is.
  for (std::size_t i = 0; i < messages.size() && i < sources.size(); ++i) {
    auto* r = std::get_if<jsonrpc::Request>(&messages[i]);
    if (r && r->id_needs_source && !sources[i].empty()) r->id.text = std::string(sources[i]);
  }
}

}  // namespace

std::optional<std::string> Server::handle_line(std::string_view line) {
  if (text::trim(line).empty()) return std::nullopt;
  auto parsed = json::parse_huge_numbers(line, kMaxDepth);
  if (!parsed) return render_error(ErrorReply{"the line is not valid JSON", {}, jsonrpc::kParseError});
  const json::Value& value = *parsed;

  if (value.is_object()) {
    auto message = jsonrpc::one(value);
    if (!message) return render_error(message.error());
    std::vector<jsonrpc::Message> messages{std::move(*message)};
    take_id_sources(line, messages);
    return handle_message(messages.front());
  }

  if (value.is_array()) {
    // Without this check an empty array would reach the end with no answers and be met with
    // silence.
    if (value.empty()) {
      return render_error(ErrorReply{"a batch must hold at least one request", {}, jsonrpc::kInvalidRequest});
    }
    if (value.size() > kMaxBatch) {
      return render_error(
          ErrorReply{fmt::format("a batch holds at most {} requests", kMaxBatch), {}, jsonrpc::kInvalidRequest});
    }
    // The whole batch is checked before any of it runs.
    std::vector<jsonrpc::Message> messages;
    messages.reserve(value.size());
    for (const auto& entry : value) {
      // One bad entry refuses the batch with a single error object, not an array.
      if (!entry.is_object()) {
        return render_error(ErrorReply{
            fmt::format("a batch entry must be a request object, found {}", jsonrpc::kind_word(entry)), {},
            jsonrpc::kInvalidRequest});
      }
      auto message = jsonrpc::one(entry);
      if (!message) return render_error(message.error());
      messages.push_back(std::move(*message));
    }
    take_id_sources(line, messages);
    std::string answers;
    for (const auto& message : messages) {
      if (auto reply = handle_message(message)) {
        // The bracket is written with the first reply, not the first message: if the second of
        // three messages has no reply, the result is [r1,r3].
        answers += answers.empty() ? "[" : ",";
        answers += *reply;
      }
    }
    // A batch without replies sends nothing rather than an empty array.
    if (answers.empty()) return std::nullopt;
    return answers + "]";
  }

  return render_error(
      ErrorReply{"a message must be a request object or an array of them", {}, jsonrpc::kInvalidRequest});
}

}  // namespace mcp::protocol::server
