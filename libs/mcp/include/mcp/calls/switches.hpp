// The assistant's switches over plugin tools: core plugins the user turned
// off, and the per-plugin tool switches. Empty by default, which leaves the
// core plugins on and every other plugin's tools off.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace mcp::calls::switches {

struct Switches {
  std::set<std::string, std::less<>> core_disabled;         // plugin names switched off everywhere
  std::map<std::string, bool, std::less<>> plugin_tools;   // plugin name -> tools on for the assistant
};

// The core plugin an id belongs to (`calendar.` and `knowledge.` ids), when
// that plugin is off for the assistant.
std::optional<std::string> core_plugin_off(const Switches& switches, std::string_view id);

}  // namespace mcp::calls::switches
