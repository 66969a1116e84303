/*
 * Decides whether a command is switched off because the core plugin it belongs to is disabled; the
 * session overload only supplies the settings to the one that decides.
 */
#include "engine/ai/assistant_gate.hpp"

#include "engine/vault/session.hpp"

namespace engine::ai::assistant_gate {

std::optional<std::string_view> core_plugin_of(std::string_view id) {
  if (id.starts_with("calendar.")) return "calendar";
  if (id.starts_with("knowledge.")) return "knowledge";
  return std::nullopt;
}

// Returns the plugin's name when it is off, and none when the command may run. Either setting is
// enough to switch it off, and a plugin without an entry in plugin_tools counts as on.
std::optional<std::string> core_plugin_off(const std::set<std::string>& core_disabled,
                                           const std::map<std::string, bool>& plugin_tools, std::string_view id) {
  auto plugin = core_plugin_of(id);
  if (!plugin) return std::nullopt;
  std::string name(*plugin);
  if (core_disabled.contains(name)) return name;
  if (auto it = plugin_tools.find(name); it != plugin_tools.end() && !it->second) return name;
  return std::nullopt;
}

std::optional<std::string> core_plugin_off(const vault::session::Session& s, std::string_view id) {
  return core_plugin_off(s.plugin_settings.core_disabled, s.assistant_settings.plugin_tools, id);
}

}  // namespace engine::ai::assistant_gate
