/*
 * Decides which command ids may run for an MCP client and, when one may not, builds the ToolError
 * that says why. Small checks yield a refusal or nothing, and two entry points chain them so that
 * the first refusal wins. admit covers commands of the local registry and ends with the Spec to
 * run; forward_refusal judges an id without consulting the registry or the session. No state is
 * kept between calls.
 */
#include "mcp/calls/gate.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace mcp::calls::gate {

using call::ToolError;

namespace {

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// The name of a plugin tool id, or empty when the id is not one.
std::string_view plugin_name(std::string_view id) {
  constexpr std::string_view prefix = "plugin.";
  if (!id.starts_with(prefix)) return {};
  std::string_view rest = id.substr(prefix.size());
  // Exactly one dot must follow the prefix, with text on both sides: `plugin.foo.run` gives `foo`,
  // while `plugin.foo`, `plugin..run` and `plugin.foo.a.b` give an empty view. The result points
  // into id, so it lives no longer than the caller's string.
  auto dot = rest.find('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string_view command = rest.substr(dot + 1);
  if (command.empty() || command.find('.') != std::string_view::npos) return {};
  return rest.substr(0, dot);
}

std::optional<ToolError> unreachable_refusal(std::string_view id) {
  if (id.starts_with("ui.")) {
    return ToolError::make("unknown_command", fmt::format("`{}` is a UI command and is not reachable over MCP", id));
  }
  if (listed(UNREACHABLE_COMMANDS, id)) {
    return ToolError::make("unknown_command", fmt::format("`{}` is not reachable over MCP", id));
  }
  return std::nullopt;
}

std::optional<ToolError> flag_refusal(Options options, std::string_view id) {
  // An id missing from the read-only list counts as writing. A delete command outside that list
  // therefore needs both options, and with both off it is refused as `read_only` first.
  if (!options.write && !is_read_only_command(id)) {
    return ToolError::make("read_only", fmt::format("`{}` writes to the vault: this server runs with --write off", id));
  }
  if (is_delete_command(id) && !options.allow_delete) {
    return ToolError::make("delete_disabled", fmt::format("`{}` needs --allow-delete on this server", id));
  }
  return std::nullopt;
}

}  // namespace

bool is_read_only_command(std::string_view id) { return listed(READ_ONLY_COMMANDS, id); }
bool is_delete_command(std::string_view id) { return listed(DELETE_COMMANDS, id); }
bool is_unreachable(std::string_view id) { return unreachable_refusal(id).has_value(); }
bool is_plugin_tool_id(std::string_view id) { return !plugin_name(id).empty(); }

std::optional<ToolError> plugin_toggle_refusal(const switches::Switches& switches, std::string_view id) {
  auto off = [](std::string_view plugin) {
    return ToolError::make("assistant_plugin_tool_off", fmt::format("plugin tools for `{}` are off", plugin));
  };
  if (auto plugin = switches::core_plugin_off(switches, id)) return off(*plugin);
  if (std::string_view name = plugin_name(id); !name.empty()) {
    auto it = switches.plugin_tools.find(std::string(name));
    // A plugin without an entry is treated as switched off, the same as one set to false.
    if (it == switches.plugin_tools.end() || !it->second) return off(name);
  }
  return std::nullopt;
}

std::optional<ToolError> forward_refusal(const switches::Switches& switches, Options options, std::string_view id) {
  if (auto r = unreachable_refusal(id)) return r;
  if (auto r = plugin_toggle_refusal(switches, id)) return r;
  return flag_refusal(options, id);
}

std::expected<const Spec*, ToolError> admit(const Context& ctx, std::string_view id) {
  // Asked before the lookup so that a UI or unreachable id gets its own message even when the
  // registry does not hold it.
  if (auto r = unreachable_refusal(id)) return std::unexpected(std::move(*r));
  const Spec* spec = ctx.registry.find(id);
  if (!spec) {
    return std::unexpected(ToolError::make("unknown_command", fmt::format("`{}` is not a registered command", id)));
  }
  if (auto r = plugin_toggle_refusal(ctx.switches, id)) return std::unexpected(std::move(*r));
  if (auto r = flag_refusal(ctx.options, id)) return std::unexpected(std::move(*r));
  if (!spec->enabled(ctx.session)) {
    return std::unexpected(ToolError::make(
        "unavailable", fmt::format("`{}` is not available: {}", id,
                                   ctx.session.read_only() ? "the session is open read-only" : "it is disabled right now")));
  }
  return spec;
}

}  // namespace mcp::calls::gate
