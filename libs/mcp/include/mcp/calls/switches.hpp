// The assistant's switches over plugin tools: core plugins the user turned
// off, and the per-plugin tool switches. Empty by default, which leaves the
// core plugins on and every other plugin's tools off.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "engine/ai/assistant_gate.hpp"

namespace mcp::calls::switches {

// The same forms as the settings sections they are copied from, so that
// `engine::ai::assistant_gate::core_plugin_off` reads them as it reads the
// session's.
struct Switches {
  std::set<std::string> core_disabled;         // plugin names switched off everywhere
  std::map<std::string, bool> plugin_tools;    // plugin name -> tools on for the assistant
};

// The core plugin an id belongs to (`calendar.` and `knowledge.` ids), when
// that plugin is off for the assistant.
inline std::optional<std::string> core_plugin_off(const Switches& switches, std::string_view id) {
  return engine::ai::assistant_gate::core_plugin_off(switches.core_disabled, switches.plugin_tools, id);
}

}  // namespace mcp::calls::switches
