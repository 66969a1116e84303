// The session's plugin registry and the commands that list and switch
// plugins. Nothing in this program registers a plugin (no manifest is read,
// no plugin code runs), so the registry stays empty: `plugins.list` answers
// no plugins and switching answers `not_found`. A switch changes the
// session's plugin settings and records that one id in `config.toml`; a
// failure to save is logged and reported as "saved" false, never as a
// failure of the command.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error.hpp"
#include "engine/prefs/app_settings.hpp"
#include "json/json.hpp"
#include "plugins/manifest.hpp"

namespace engine::prefs::settings {
class Host;
}

namespace engine::plugin_host::plugins {

enum class PluginState { Ready, Disabled, AutoDisabled };

struct PluginSlot {
  ::plugins::manifest::Manifest manifest;
  std::string detail;
  std::uint32_t failures = 0;  // reset by enabling; read by nothing here
  bool enabled = false;
  PluginState state = PluginState::Disabled;
};

using PluginRegistry = std::map<std::string, PluginSlot, std::less<>>;

struct PluginInfo {
  std::string id;
  std::string name;
  std::string version;
  bool enabled = false;
  PluginState state = PluginState::Disabled;
  std::string detail;
  std::vector<std::string> permissions;  // requested and approved, manifest order
  std::vector<std::string> commands;     // "plugin.{id}.{command}", sorted
  json::Value to_json() const;
};

std::string_view state_name(PluginState s);  // "ready", "disabled", "auto_disabled"

std::vector<PluginInfo> plugin_infos(const PluginRegistry& registry, const prefs::app_settings::PluginSettings& settings);
// Unknown id: `not_found` "plugin `{}`"; nothing changes.
std::expected<void, error::Error> enable_plugin(PluginRegistry& registry, prefs::app_settings::PluginSettings& settings,
                                                std::string_view id);
std::expected<void, error::Error> disable_plugin(PluginRegistry& registry, prefs::app_settings::PluginSettings& settings,
                                                 std::string_view id);

}  // namespace engine::plugin_host::plugins

namespace engine::builtin::plugin_commands {

using Result = std::expected<json::Value, error::CommandError>;

// Records the switch of `id` (on or off) in the per-user settings: only that
// id changes in the loaded document's `enabled` set. True when saved; a
// failure is logged on the session and answers false.
bool persist(prefs::settings::Host& host, std::string_view id, bool enabled);

Result plugins_list(prefs::settings::Host& host, const json::Value& params);
Result plugins_enable(prefs::settings::Host& host, const json::Value& params);
Result plugins_disable(prefs::settings::Host& host, const json::Value& params);

}  // namespace engine::builtin::plugin_commands
