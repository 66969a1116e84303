/*
 * Lists the registered plugins for display and switches single plugins on or off. plugin_infos
 * joins each registry slot with the saved approvals into a PluginInfo, which to_json turns into
 * JSON. enable_plugin and disable_plugin change the registry slot and the set of enabled ids
 * together, so the two stay in step; an unknown id returns not_found before either is touched.
 * Saving the changed settings is left to the caller.
 */
#include "engine/plugin_host/plugins.hpp"

#include <fmt/format.h>

#include <algorithm>


namespace engine::plugin_host::plugins {

std::string_view state_name(PluginState s) {
  switch (s) {
    case PluginState::Ready: return "ready";
    case PluginState::Disabled: return "disabled";
    case PluginState::AutoDisabled: return "auto_disabled";
  }
  return "disabled";
}

json::Value PluginInfo::to_json() const {
  json::Value perms = json::Value::array();
  for (const auto& p : permissions) perms.push_back(p);
  json::Value cmds = json::Value::array();
  for (const auto& c : commands) cmds.push_back(c);
  return {{"id", id},
          {"name", name},
          {"version", version},
          {"enabled", enabled},
          {"state", std::string(state_name(state))},
          {"detail", detail},
          {"permissions", std::move(perms)},
          {"commands", std::move(cmds)}};
}

std::vector<PluginInfo> plugin_infos(const PluginRegistry& registry, const prefs::app_settings::PluginSettings& settings) {
  std::vector<PluginInfo> out;
  for (const auto& [id, slot] : registry) {
    PluginInfo info;
    info.id = slot.manifest.id;
    info.name = slot.manifest.name;
    info.version = slot.manifest.version;
    info.enabled = slot.enabled;
    info.state = slot.state;
    info.detail = slot.detail;
    // A plugin with no approval entry is still listed, with empty permissions.
    auto approved = settings.approved.find(id);
    if (approved != settings.approved.end()) {
      for (auto p : slot.manifest.permissions) {
        // Reports the overlap of requested and approved, in manifest order. If the manifest asks
        // for A and B while B and C are approved, only B is shown.
        if (std::find(approved->second.begin(), approved->second.end(), p) != approved->second.end()) {
          info.permissions.emplace_back(::plugins::manifest::name(p));
        }
      }
    }
    // The plugin id is part of the command id, so plugins may reuse the same short name: command
    // "run" of plugin "x" becomes "plugin.x.run".
    for (const auto& c : slot.manifest.commands) info.commands.push_back(fmt::format("plugin.{}.{}", slot.manifest.id, c.id));
    std::sort(info.commands.begin(), info.commands.end());
    out.push_back(std::move(info));
  }
  return out;
}

namespace {
error::Error unknown_plugin(std::string_view id) { return error::Error::not_found(fmt::format("plugin `{}`", id)); }
}  // namespace

std::expected<void, error::Error> enable_plugin(PluginRegistry& registry, prefs::app_settings::PluginSettings& settings,
                                                std::string_view id) {
  auto it = registry.find(id);
  if (it == registry.end()) return std::unexpected(unknown_plugin(id));
  it->second.enabled = true;
  it->second.state = PluginState::Ready;
  // Enabling is also a fresh start: the old detail text and failure count go, so earlier failures
  // do not count against the plugin again.
  it->second.detail.clear();
  it->second.failures = 0;
  settings.enabled.insert(std::string(id));
  return {};
}

std::expected<void, error::Error> disable_plugin(PluginRegistry& registry, prefs::app_settings::PluginSettings& settings,
                                                 std::string_view id) {
  auto it = registry.find(id);
  if (it == registry.end()) return std::unexpected(unknown_plugin(id));
  // Detail, failure count and approvals are kept, so enabling the plugin later finds its approved
  // permissions still there. Disabling twice is harmless, since erasing an absent id does nothing.
  it->second.enabled = false;
  it->second.state = PluginState::Disabled;
  settings.enabled.erase(std::string(id));
  return {};
}

}  // namespace engine::plugin_host::plugins
