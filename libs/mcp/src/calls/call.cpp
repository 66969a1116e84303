#include "mcp/calls/call.hpp"

#include <chrono>

#include <fmt/format.h>

#include "engine/control/client.hpp"
#include "mcp/calls/gate.hpp"

namespace mcp::calls::call {

namespace {

// Over MCP the agent sees that an assistant connection carries environment
// entries, never their values (they often hold keys).
void hide_connection_env(json::Value& result) {
  if (!result.is_object()) return;
  auto settings = result.find("settings");
  if (settings == result.end() || !settings->is_object()) return;
  auto assistant = settings->find("assistant");
  if (assistant == settings->end() || !assistant->is_object()) return;
  auto connections = assistant->find("connections");
  if (connections == assistant->end() || !connections->is_array()) return;
  for (auto& connection : *connections) {
    if (!connection.is_object()) continue;
    auto env = connection.find("env");
    if (env == connection.end()) continue;
    if (env->is_object()) {
      for (auto& [name, value] : env->items()) value = "<hidden>";
    } else if (!env->is_null()) {
      *env = "<hidden>";
    }
  }
}

Outcome finish(std::string_view id, json::Value result) {
  if (id == "settings.get") hide_connection_env(result);
  return result;
}

}  // namespace

ToolError engine_error(const engine::error::Error& e) {
  if (e.kind == engine::error::Kind::CommandFailed) return ToolError{e.error.code, e.error.message};
  return ToolError{std::string(e.code()), e.message()};
}

namespace {

// `note_text`: the member of `params` holding a note's text that this
// server built, held to the note limit rather than the parameter cap.
Outcome run_one(const Context& ctx, std::string_view id, const json::Value& params,
                std::optional<engine::size::NoteText> note_text) {
  if (ctx.options.via_control) {
    if (auto client = engine::control::client::ControlClient::connect(ctx.vault)) {
      // The application applies its own policy; the switches this server
      // was started with still bound what an agent may ask it for.
      if (auto refused = gate::forward_refusal(ctx.switches, ctx.options, id)) {
        return std::unexpected(std::move(*refused));
      }
      auto result = client->run_as(id, params, "assistant");
      if (!result) return std::unexpected(engine_error(result.error()));
      return finish(id, std::move(*result));
    }
  }
  auto admitted = gate::admit(ctx, id);
  if (!admitted) return std::unexpected(std::move(admitted.error()));
  const auto start = ctx.clock();
  auto result = ctx.registry.run_admitted(ctx.session, **admitted, params, note_text);
  if (!result) return std::unexpected(engine_error(result.error()));
  // Only reading commands are held to the time limit: a writing command's
  // change has happened, and a client told it timed out would retry it.
  if (gate::is_read_only_command(id)) {
    const auto elapsed = ctx.clock() - start;
    if (elapsed > std::chrono::seconds(kTimeLimitSeconds)) {
      return std::unexpected(ToolError::make("timeout", fmt::format("`{}` ran for over {}s", id, kTimeLimitSeconds)));
    }
  }
  return finish(id, std::move(*result));
}

}  // namespace

Outcome run_command(const Context& ctx, std::string_view id, const json::Value& params) {
  return run_one(ctx, id, params, std::nullopt);
}

json::Value payload(json::Value value, bool is_error) {
  json::Value item = json::Value::object();
  auto text = json::write_pretty(value);
  item["text"] = text ? std::move(*text) : std::string("{}");
  item["type"] = "text";
  json::Value out = json::Value::object();
  out["content"] = json::Value::array({std::move(item)});
  out["isError"] = is_error;
  // Structured content is an object in the protocol, and clients refuse
  // anything else; the text item carries every result.
  if (value.is_object()) out["structuredContent"] = std::move(value);
  return out;
}

json::Value error_payload(const ToolError& error) {
  json::Value inner = json::Value::object();
  inner["code"] = error.code;
  inner["message"] = error.message;
  json::Value value = json::Value::object();
  value["error"] = std::move(inner);
  return payload(std::move(value), true);
}

std::expected<std::string, ToolError> read_note(const Context& ctx, std::string_view path) {
  json::Value params = json::Value::object();
  params["path"] = std::string(path);
  auto result = run_command(ctx, "note.read", params);
  if (!result) return std::unexpected(std::move(result.error()));
  if (result->is_object()) {
    auto content = result->find("content");
    if (content != result->end() && content->is_string()) return std::move(content->get_ref<std::string&>());
  }
  return std::unexpected(ToolError::make("command_failed", "note.read returned no content"));
}

Outcome write_text(const Context& ctx, std::string_view path, std::string_view text) {
  json::Value params = json::Value::object();
  params["content"] = std::string(text);
  params["path"] = std::string(path);
  return run_one(ctx, "note.write", params, engine::size::NoteText{"content"});
}

}  // namespace mcp::calls::call
