// Which core plugin an assistant-facing tool belongs to when the user has
// switched that plugin off: the one test the MCP server's catalogue and gate
// ask. Pure; never fails.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace engine::vault::session {
class Session;
}

namespace engine::ai::assistant_gate {

// `calendar` for `calendar.` ids, `knowledge` for `knowledge.` ids, else none.
std::optional<std::string_view> core_plugin_of(std::string_view id);

// The plugin of the id when `core_disabled` names it or `plugin_tools` maps
// it to false.
std::optional<std::string> core_plugin_off(const std::set<std::string>& core_disabled,
                                           const std::map<std::string, bool>& plugin_tools, std::string_view id);
// The same over the settings the session took over.
std::optional<std::string> core_plugin_off(const vault::session::Session& s, std::string_view id);

}  // namespace engine::ai::assistant_gate
