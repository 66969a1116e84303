#include "mcp/protocol/methods.hpp"

#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "engine/params.hpp"
#include "engine/size.hpp"
#include "mcp/calls/alias.hpp"
#include "mcp/calls/call.hpp"
#include "mcp/calls/compose.hpp"
#include "mcp/calls/tools.hpp"
#include "mcp/protocol/server.hpp"
#include "text/percent.hpp"
#include "text/unicode.hpp"

namespace mcp::protocol::methods {

using calls::call::ToolError;
using jsonrpc::ErrorReply;

namespace {

// The id stays at its default, since the handlers are not given the request's id.
std::unexpected<ErrorReply> invalid_params(std::string message) {
  return std::unexpected(ErrorReply{std::move(message), {}, jsonrpc::kInvalidParams});
}

// `_meta` may come with any request, and `tools/list`, whose one page holds
// every tool, takes a paging client's `cursor` as asking for that page.
std::optional<ErrorReply> no_params(std::string_view method, const json::Value& params) {
  for (const auto& [key, value] : params.items()) {
    if (key == "_meta" || (key == "cursor" && method == "tools/list")) continue;
    return ErrorReply{fmt::format("`{}` takes no parameters, found `{}`", method, key), {},
                      jsonrpc::kInvalidParams};
  }
  return std::nullopt;
}

std::string note_uri(std::string_view path) { return "note://" + ::text::percent_encode_path(path); }

// Accepts whole numbers that fit a signed 64-bit integer: 9223372036854775807 passes and
// 9223372036854775808 does not. The unsigned case comes first because is_number_integer is also
// true for unsigned values. 3.0 is a float and fails.
bool is_integer(const json::Value& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= static_cast<std::uint64_t>(
                                                                   std::numeric_limits<std::int64_t>::max());
  return v.is_number_integer();
}

// The kind word of a received argument for the alias argument check.
std::string_view found_word(const json::Value& v) { return jsonrpc::kind_word(v); }

bool has_kind(const json::Value& v, engine::params::ParamKind kind) {
  using K = engine::params::ParamKind;
  switch (kind) {
    case K::Any: return true;
    case K::String: return v.is_string();
    case K::Integer: return is_integer(v);
    case K::Number: return v.is_number();
    case K::Bool: return v.is_boolean();
    case K::Array: return v.is_array();
    case K::Object: return v.is_object();
  }
  return false;
}

// The registered command an alias shares its tool name with: where its
// tool is listed under that name, its schema is the one a client reads, so
// the call takes its parameters too (the command checks their kinds).
const calls::context::Spec* same_named_command(const calls::context::Context& ctx, const calls::alias::Alias& alias) {
  const auto* command = std::get_if<calls::alias::Command>(&alias.target);
  // An alias named differently from its command's tool gets null, which holds the call to the
  // alias's own parameters.
  if (!command || calls::tools::tool_name(command->id) != alias.name) return nullptr;
  return ctx.registry.find(command->id);
}

std::optional<ToolError> check_alias_args(const calls::alias::Alias& alias, const calls::context::Spec* command,
                                          const json::Value& args) {
  // Declared parameters come first, in their order: the first one that is required and absent, or
  // of the wrong kind, is reported. An explicit null counts as present and fails every kind but
  // Any.
  for (const auto& p : alias.params) {
    auto it = args.find(p.name);
    if (it == args.end()) {
      if (p.required) return ToolError::make("invalid_params", fmt::format("`{}` needs `{}`", alias.name, p.name));
      continue;
    }
    if (!has_kind(*it, p.kind)) {
      return ToolError::make("invalid_params",
                             fmt::format("`{}` takes `{}` as {}, found {}", alias.name, p.name,
                                         engine::params::kind_message_word(p.kind), found_word(*it)));
    }
  }
  // Then the reverse, so that a misspelled optional parameter is refused and not silently ignored.
  for (const auto& [key, value] : args.items()) {
    bool declared = false;
    for (const auto& p : alias.params) declared = declared || p.name == key;
    if (command) {
      for (const auto& p : command->params) declared = declared || p.name == key;
    }
    if (!declared) {
      return ToolError::make("invalid_params", fmt::format("`{}` has no parameter `{}`", alias.name, key));
    }
  }
  return std::nullopt;
}

calls::call::Outcome call_tool(const calls::context::Context& ctx, std::string_view name, const json::Value& args) {
  // Aliases come first, so an alias takes the call when a command's tool has the same name.
  for (const auto& alias : calls::alias::aliases()) {
    if (alias.name != name) continue;
    if (args.is_object()) {
      if (auto bad = check_alias_args(alias, same_named_command(ctx, alias), args)) {
        return std::unexpected(std::move(*bad));
      }
    }
    // What the client sends is held to the parameter bounds; the notes a
    // composed tool writes from it are held to the note limit there.
    if (std::holds_alternative<calls::alias::Composed>(alias.target)) {
      if (auto sized = engine::size::check_size(alias.name, args); !sized) {
        return std::unexpected(calls::call::engine_error(sized.error()));
      }
    }
    return calls::compose::run(ctx, alias.target, args);
  }
  if (auto it = ctx.commands_by_tool.find(name); it != ctx.commands_by_tool.end()) {
    return calls::call::run_command(ctx, it->second, args);
  }
  return std::unexpected(ToolError::make("unknown_tool", fmt::format("no tool named `{}`", name)));
}

}  // namespace

Answer initialize(const json::Value& params) {
  std::string version(kProtocolVersion);
  if (auto it = params.find("protocolVersion"); it != params.end() && !it->is_null()) {
    if (!it->is_string()) {
      return invalid_params(fmt::format("`protocolVersion` must be a string, found {}", jsonrpc::kind_word(*it)));
    }
    const auto& asked = it->get_ref<const std::string&>();
    // One of these versions is echoed; another string gets kProtocolVersion rather than an error,
    // leaving the client to decide whether to go on.
    if (asked == "2025-06-18" || asked == "2025-03-26" || asked == "2024-11-05") version = asked;
  }
  json::Value tools = json::Value::object();
  // Tells the client not to expect list-change notifications, so it has to ask again to see a
  // change.
  tools["listChanged"] = false;
  json::Value resources = json::Value::object();
  resources["listChanged"] = false;
  resources["subscribe"] = false;
  json::Value capabilities = json::Value::object();
  capabilities["resources"] = std::move(resources);
  capabilities["tools"] = std::move(tools);
  json::Value info = json::Value::object();
  info["name"] = "vellumtide";
  info["version"] = "0.1.0";
  json::Value out = json::Value::object();
  out["capabilities"] = std::move(capabilities);
  out["instructions"] = "Notes over the open vault. Every engine command is a tool; read the inputSchema before calling.";
  out["protocolVersion"] = std::move(version);
  out["serverInfo"] = std::move(info);
  return out;
}

Answer tools_list(Server& server) {
  json::Value tools = json::Value::array();
  for (const auto& tool : calls::tools::catalog(server.context())) tools.push_back(tool.to_value());
  json::Value out = json::Value::object();
  out["tools"] = std::move(tools);
  return out;
}

Answer tool_call(Server& server, const json::Value& params) {
  auto name = params.find("name");
  if (name == params.end() || !name->is_string()) return invalid_params("`name` must be a string");
  // Null stands for both a missing and a null `arguments`. call_tool checks alias arguments only
  // when they are an object.
  json::Value args = nullptr;
  if (auto a = params.find("arguments"); a != params.end() && !a->is_null()) {
    if (!a->is_object()) {
      return invalid_params(fmt::format("`arguments` must be an object, found {}", jsonrpc::kind_word(*a)));
    }
    args = *a;
  }
  auto outcome = call_tool(server.context(), name->get_ref<const std::string&>(), args);
  // A failed tool still gives a successful JSON-RPC answer, whose payload describes the error, so
  // the client can tell it from a bad request.
  if (!outcome) return calls::call::error_payload(outcome.error());
  return calls::call::payload(std::move(*outcome), false);
}

Answer resources_list(Server& server, const json::Value& params) {
  std::uint64_t offset = 0;
  // Unlike with `arguments`, null is refused here: only an absent cursor means the first page.
  if (auto c = params.find("cursor"); c != params.end()) {
    if (!c->is_string()) return invalid_params("`cursor` must be a string");
    const auto& text = c->get_ref<const std::string&>();
    auto parsed = calls::compose::parse_offset(text);
    if (!parsed) return invalid_params(fmt::format("`cursor` is `{}`, it must be a page offset in digits", text));
    offset = *parsed;
  }
  server.session.ensure_indexed();
  const auto notes = server.session.index.notes();
  const std::uint64_t total = notes.size();
  // Guards the unsigned subtraction: an offset past the end gives an empty page, not a wrapped
  // count. With, say, 250 notes and a page of 100, offset 200 leaves 50, so 50 are sent and there
  // is no nextCursor.
  const std::uint64_t remaining = offset >= total ? 0 : total - offset;
  const std::uint64_t count = std::min<std::uint64_t>(remaining, kResourcePage);
  json::Value resources = json::Value::array();
  for (std::uint64_t i = 0; i < count; ++i) {
    std::string path(notes[offset + i]);
    json::Value r = json::Value::object();
    r["mimeType"] = "text/markdown";
    // Has to come before `path` is moved from on the next line.
    r["uri"] = note_uri(path);
    r["name"] = std::move(path);
    resources.push_back(std::move(r));
  }
  json::Value out = json::Value::object();
  // More than a page remains, so offset plus a page still lies inside the list and the next page
  // has at least one note. The cursor is a position, not a snapshot: notes added or removed
  // between calls shift what it points at.
  if (remaining > kResourcePage) {
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    out["nextCursor"] = std::to_string(offset > max - kResourcePage ? max : offset + kResourcePage);
  }
  out["resources"] = std::move(resources);
  return out;
}

Answer resources_read(Server& server, const json::Value& params) {
  auto uri = params.find("uri");
  if (uri == params.end() || !uri->is_string()) return invalid_params("`uri` must be a string");
  const auto& given = uri->get_ref<const std::string&>();
  constexpr std::string_view scheme = "note://";
  std::string_view path;
  // The path stays empty for another scheme and for a URI with nothing but blanks after it, so one
  // test covers both. It is a view into params.
  if (std::string_view(given).starts_with(scheme)) path = ::text::trim(std::string_view(given).substr(scheme.size()));
  if (path.empty()) return invalid_params(fmt::format("`{}` is not a `note://` resource naming a note", given));
  // The listed form is percent-encoded; a client that wrote the raw path
  // is served too, the decoded name winning when both are notes.
  std::string read_path = ::text::percent_decode(path);
  auto note = server.session.read_note(read_path);
  if (!note && read_path != path) {
    if (auto raw = server.session.read_note(path)) {
      note = std::move(raw);
      read_path = std::string(path);
    }
  }
  // Reports the failure of the decoded name; that of the raw one was dropped.
  if (!note) return invalid_params(note.error().message());
  json::Value content = json::Value::object();
  content["mimeType"] = "text/markdown";
  content["text"] = std::move(*note);
  // Encoded afresh from the name that was read, so the URI may be spelled differently from the one
  // asked for.
  content["uri"] = note_uri(read_path);
  json::Value out = json::Value::object();
  out["contents"] = json::Value::array({std::move(content)});
  return out;
}

Answer dispatch(Server& server, std::string_view method, const json::Value& params) {
  if (method == "initialize") return initialize(params);
  // These methods share the parameter check. ping answers with an empty object, and the templates
  // method with an empty list.
  if (method == "ping" || method == "tools/list" || method == "resources/templates/list") {
    if (auto bad = no_params(method, params)) return std::unexpected(std::move(*bad));
    if (method == "tools/list") return tools_list(server);
    json::Value out = json::Value::object();
    if (method == "resources/templates/list") out["resourceTemplates"] = json::Value::array();
    return out;
  }
  if (method == "tools/call") return tool_call(server, params);
  if (method == "resources/list") return resources_list(server, params);
  if (method == "resources/read") return resources_read(server, params);
  // A message of this kind that reaches dispatch gets an empty result instead of a
  // method-not-found error.
  if (method.starts_with("notifications/")) return json::Value::object();
  return std::unexpected(ErrorReply{fmt::format("no method `{}` on this server", method), {},
                                    jsonrpc::kMethodNotFound});
}

}  // namespace mcp::protocol::methods
