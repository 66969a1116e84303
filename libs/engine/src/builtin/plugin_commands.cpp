#include "engine/builtin/plugin_commands.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "engine/prefs/settings_commands.hpp"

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
    auto approved = settings.approved.find(id);
    if (approved != settings.approved.end()) {
      for (auto p : slot.manifest.permissions) {
        if (std::find(approved->second.begin(), approved->second.end(), p) != approved->second.end()) {
          info.permissions.emplace_back(::plugins::manifest::name(p));
        }
      }
    }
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
  it->second.detail.clear();
  it->second.failures = 0;
  settings.enabled.insert(std::string(id));
  return {};
}

std::expected<void, error::Error> disable_plugin(PluginRegistry& registry, prefs::app_settings::PluginSettings& settings,
                                                 std::string_view id) {
  auto it = registry.find(id);
  if (it == registry.end()) return std::unexpected(unknown_plugin(id));
  it->second.enabled = false;
  it->second.state = PluginState::Disabled;
  settings.enabled.erase(std::string(id));
  return {};
}

}  // namespace engine::plugin_host::plugins

namespace engine::builtin::plugin_commands {

namespace {

namespace pp = plugin_host::plugins;

std::expected<std::string, error::CommandError> id_param(const json::Value& params) {
  if (!params.is_object() || !params.contains("id") || !params["id"].is_string()) {
    return std::unexpected(error::CommandError{"invalid_params", "`id` must be a string"});
  }
  return params["id"].get<std::string>();
}

Result switch_plugin(prefs::settings::Host& host, const json::Value& params, bool on) {
  auto id = id_param(params);
  if (!id) return std::unexpected(id.error());
  auto done = on ? pp::enable_plugin(host.plugin_registry(), host.plugin_settings(), *id)
                 : pp::disable_plugin(host.plugin_registry(), host.plugin_settings(), *id);
  if (!done) return std::unexpected(commands::command_error(done.error()));
  bool saved = persist(host, *id, on);
  return json::Value{{"id", *id}, {"enabled", on}, {"saved", saved}};
}

}  // namespace

bool persist(prefs::settings::Host& host, std::string_view id, bool enabled) {
  auto record = [&]() -> std::expected<void, error::CommandError> {
    auto loaded = prefs::settings::load_for(host);
    if (!loaded) return std::unexpected(loaded.error());
    auto& set = loaded->settings.plugins.enabled;
    if (enabled) {
      set.insert(std::string(id));
    } else {
      set.erase(std::string(id));
    }
    return prefs::settings::save_for(host, loaded->settings);
  }();
  if (record) return true;
  error::Error wrapped = error::Error::settings(fmt::format("{}: {}", record.error().code, record.error().message));
  host.log_line("error", fmt::format("the plugin settings were not saved: {}", wrapped.message()));
  return false;
}

Result plugins_list(prefs::settings::Host& host, const json::Value&) {
  auto infos = pp::plugin_infos(host.plugin_registry(), host.plugin_settings());
  json::Value list = json::Value::array();
  for (const auto& i : infos) list.push_back(i.to_json());
  return json::Value{{"count", infos.size()}, {"plugins", std::move(list)}};
}

Result plugins_enable(prefs::settings::Host& host, const json::Value& params) { return switch_plugin(host, params, true); }
Result plugins_disable(prefs::settings::Host& host, const json::Value& params) { return switch_plugin(host, params, false); }

}  // namespace engine::builtin::plugin_commands
