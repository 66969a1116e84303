// The session's plugin registry: one slot per known plugin, its state and
// the switches that turn it on or off in the plugin settings. Nothing in this
// program registers a plugin (no manifest is read, no plugin code runs), so
// the registry stays empty and every switch answers `not_found`. Unknown ids
// change nothing.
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
