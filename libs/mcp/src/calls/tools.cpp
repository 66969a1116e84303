/*
 * Builds the list of tools an MCP client is shown. Command ids become tool names and their
 * parameters become schemas; aliases are then added under names not yet taken. The commands come
 * from the application when via_control is set and its list can be had, and otherwise from the
 * local registry, with the matching gate check keeping refused commands out. commands_by_tool
 * gives the way back from a tool name to its id.
 */
#include "mcp/calls/tools.hpp"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "engine/control/client.hpp"
#include "engine/info.hpp"
#include "json/record.hpp"
#include "json/view.hpp"
#include "mcp/calls/alias.hpp"
#include "mcp/calls/gate.hpp"
#include "mcp/calls/schema.hpp"

namespace mcp::calls::tools {

namespace {

Tool command_tool(const engine::info::CommandInfo& info) {
  return Tool{tool_name(info.id), info.doc, schema::schema_of(info.params)};
}

// The application's command list, or nothing when it cannot be had.
std::optional<std::vector<engine::info::CommandInfo>> forwarded_commands(const Context& ctx) {
  // A failed connection, call or read gives nothing, and catalog then falls back to the local
  // list.
  auto client = engine::control::client::ControlClient::connect(ctx.vault);
  if (!client) return std::nullopt;
  auto reply = client->call("commands", std::nullopt);
  if (!reply) return std::nullopt;
  std::vector<engine::info::CommandInfo> list;
  json::ValueView view(*reply);
  auto read = json::read_list(view, [&](const json::View& element) -> json::ReadResult {
    engine::info::CommandInfo info;
    auto r = engine::info::read(element, info);
    if (r) list.push_back(std::move(info));
    return r;
  });
  // A list that does not read is dropped whole.
  if (!read) return std::nullopt;
  return list;
}

}  // namespace

json::Value Tool::to_value() const {
  json::Value v = json::Value::object();
  v["description"] = description;
  v["inputSchema"] = input_schema;
  v["name"] = name;
  return v;
}

std::string tool_name(std::string_view id) {
  std::string name(id);
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
}

context::CommandsByTool commands_by_tool(const context::Registry& registry) {
  context::CommandsByTool out;
  // Replacing dots cannot be undone by rule, since `a.b_c` and `a.b.c` both become `a_b_c`. Hence
  // a stored map, in which try_emplace keeps the first id met for a name.
  for (const auto& [id, spec] : registry.commands()) out.try_emplace(tool_name(id), id);
  return out;
}

std::vector<Tool> local_catalog(const Context& ctx) {
  std::vector<Tool> out;
  for (const auto& info : ctx.registry.list(ctx.session)) {
    if (!gate::admit(ctx, info.id)) continue;
    out.push_back(command_tool(info));
  }
  return out;
}

std::vector<Tool> catalog(const Context& ctx) {
  std::vector<Tool> out;
  std::optional<std::vector<engine::info::CommandInfo>> forwarded;
  if (ctx.options.via_control) forwarded = forwarded_commands(ctx);
  // The commands of the source the list comes from, enabled or not: an
  // alias of a command that is not among them could never succeed.
  std::unordered_set<std::string_view> forwarded_ids;
  if (forwarded) {
    for (const auto& info : *forwarded) {
      // The set holds views, not copies, of the ids, so `forwarded` must keep its elements in
      // place while the set is in use.
      forwarded_ids.insert(info.id);
      if (!info.enabled) continue;
      // The same bounds as a forwarded call: what could not be called is
      // not offered.
      if (gate::forward_refusal(ctx.switches, ctx.options, info.id)) continue;
      out.push_back(command_tool(info));
    }
  } else {
    out = local_catalog(ctx);
  }
  auto registered = [&](std::string_view id) {
    return forwarded ? forwarded_ids.contains(id) : ctx.registry.find(id) != nullptr;
  };

  std::unordered_set<std::string> names;
  for (const auto& tool : out) names.insert(tool.name);
  for (auto& alias : alias::aliases()) {
    if (const auto* command = std::get_if<alias::Command>(&alias.target)) {
      // Only an alias of a single command is tested here; a composed one goes straight on to the
      // name check.
      if (!registered(command->id) || switches::core_plugin_off(ctx.switches, command->id)) continue;
    }
    std::string name(alias.name);
    // insert reports false for a name already listed, so a command's own tool and schema win over
    // an alias of the same name.
    if (!names.insert(name).second) continue;
    out.push_back(Tool{std::move(name), std::string(alias.description), schema::schema_of(alias.params)});
  }

  if (ctx.options.via_control) {
    // Applies to the local fallback as well, since the test is on the option and not on whether
    // `forwarded` holds a list. A command tool also survives when its name is an alias name.
    std::erase_if(out, [](const Tool& tool) {
      return !(tool.name == "search" || tool.name.starts_with("plugin_") || alias::is_alias_name(tool.name));
    });
  }
  return out;
}

}  // namespace mcp::calls::tools
