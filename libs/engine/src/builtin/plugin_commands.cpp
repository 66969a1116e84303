/*
 * Lists plugins and switches them on or off, both in the running session and in the saved
 * settings. The two switch commands go through `switch_plugin`, which changes the registry and
 * session settings first and calls `persist` only when that worked. Saving is secondary: its
 * failure turns `saved` to false and does not roll the switch back.
 */
#include "builtin/plugin_commands.hpp"

#include <fmt/format.h>

#include "prefs/settings_commands.hpp"

namespace engine::builtin::plugin_commands {

namespace {

namespace pp = plugin_host::plugins;

std::expected<std::string, error::CommandError> id_param(const json::Value& params) {
  // The order of the tests matters: on a const JSON value, `operator[]` requires the key to exist,
  // so `contains` must come first.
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
  // Run on the spot, so that a failed load and a failed save meet in one result. The settings are
  // loaded afresh, and the save carries the other entries along unchanged.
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
