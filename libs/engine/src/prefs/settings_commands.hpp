// The settings commands: `settings.get`, `settings.set`, `settings.reset`
// and `editor.toggle_vim`, with the dotted key-path editor they share, and
// the declarations of those and of the plugin commands for the registry.
//
// Every command loads the settings afresh (the load that refuses invalid
// assistant settings), works on its own copy, repairs it, lets the session
// check it, saves it and only then hands it to the session; a failing step
// leaves the file and the session as they were. Nothing is kept between
// commands.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "builtin/plugin_commands.hpp"
#include "engine/error.hpp"
#include "engine/params.hpp"
#include "engine/prefs/app_settings.hpp"
#include "engine/prefs/settings_store.hpp"
#include "engine/spec.hpp"
#include "json/json.hpp"

namespace engine::prefs::settings {

using app_settings::AppSettings;
using Result = std::expected<json::Value, error::CommandError>;

inline constexpr std::size_t kMaxKeyBytes = 512;
inline constexpr std::size_t kMaxKeySegments = 16;

// What the commands need of the open session.
class Host {
 public:
  virtual ~Host() = default;
  // Where the settings live when not the automatic choice.
  virtual std::optional<std::filesystem::path> settings_dir() const = 0;
  // The session's own checks of a document it would take over; changes
  // nothing. Run before a save so that a refused document is never saved.
  virtual std::expected<void, error::Error> check_app_settings(const AppSettings& settings) const = 0;
  // Takes over the `session`, `plugins` and `assistant` sections.
  virtual std::expected<void, error::Error> apply_app_settings(const AppSettings& settings) = 0;
  virtual void log_line(std::string_view level, std::string_view message) = 0;
  virtual plugin_host::plugins::PluginRegistry& plugin_registry() = 0;
  virtual app_settings::PluginSettings& plugin_settings() = 0;
};

// The checks a session runs on settings it takes over: the assistant
// connections, then the session configuration.
std::expected<void, error::Error> session_checks(const AppSettings& settings);

std::expected<settings_store::Loaded, error::CommandError> load_for(const Host& host);
std::expected<void, error::CommandError> save_for(const Host& host, const AppSettings& settings);
std::expected<void, error::CommandError> apply_to_session(Host& host, const AppSettings& settings);

// Changes (or, without a value, resets) one dotted key of the loaded
// settings; returns the repaired document with the load and repair notes.
// Neither saves nor touches the session.
std::expected<settings_store::Loaded, error::CommandError> edit_through(const Host& host, std::string_view key,
                                                                        const std::optional<json::Value>& value);

// The steps of the key-path edit on a JSON tree.
std::expected<json::Value*, error::CommandError> field_mut(json::Value& node, std::string_view parent,
                                                          std::string_view member);
std::expected<void, error::CommandError> write_field(json::Value& node, std::string_view parent,
                                                     std::string_view member, json::Value value);
std::expected<void, error::CommandError> write_map_leaf(json::Value& node, std::span<const std::string> rest,
                                                        json::Value value);
std::expected<void, error::CommandError> write_tree(json::Value& node, std::span<const std::string> rest,
                                                    json::Value value);

Result settings_get(Host& host, const json::Value& params);
Result settings_set(Host& host, const json::Value& params);
Result settings_reset(Host& host, const json::Value& params);
Result toggle_vim(Host& host, const json::Value& params);

// Adapts a session type to `Host`. The session provides the fields
// `settings_dir`, `plugins` (the registry) and `plugin_settings`, and the
// methods `apply_app_settings` and `log_line`.
template <class S>
class SessionHost final : public Host {
 public:
  explicit SessionHost(S& s) : s_(s) {}
  std::optional<std::filesystem::path> settings_dir() const override { return s_.settings_dir; }
  std::expected<void, error::Error> check_app_settings(const AppSettings& settings) const override {
    return session_checks(settings);
  }
  std::expected<void, error::Error> apply_app_settings(const AppSettings& settings) override {
    return s_.apply_app_settings(settings);
  }
  void log_line(std::string_view level, std::string_view message) override { s_.log_line(level, message); }
  plugin_host::plugins::PluginRegistry& plugin_registry() override { return s_.plugins; }
  app_settings::PluginSettings& plugin_settings() override { return s_.plugin_settings; }

 private:
  S& s_;
};

namespace detail {
template <class S, Result (*F)(Host&, const json::Value&)>
Result through_host(S& session, const json::Value& params) {
  SessionHost<S> host(session);
  return F(host, params);
}
}  // namespace detail

// The declarations of the four settings commands and the three plugin
// commands, every one enabled on any session.
template <class S>
std::vector<spec::CommandSpec<S>> settings_specs() {
  using Spec = spec::CommandSpec<S>;
  using params::ParamKind;
  auto always = [](const S&) { return true; };
  std::vector<Spec> out;
  out.push_back(Spec::make("settings.get", "Get settings", "The whole settings document with its load notes", always,
                           &detail::through_host<S, settings_get>));
  Spec set = Spec::make("settings.set", "Set setting",
                        "Sets one dotted-path key, repairs, saves and applies it to the session", always,
                        &detail::through_host<S, settings_set>);
  set.params = {params::param("key", ParamKind::String, true,
                              "dotted path, for example session.daily_folder or hotkeys.note.save"),
                params::param("value", ParamKind::Any, true, "the new value; an ill-typed value is an error")};
  out.push_back(std::move(set));
  Spec reset = Spec::make("settings.reset", "Reset settings",
                          "Restores one dotted-path key, or every setting, to its default", always,
                          &detail::through_host<S, settings_reset>);
  reset.params = {params::param("key", ParamKind::String, false, "dotted path to restore; left out, everything is reset")};
  out.push_back(std::move(reset));
  Spec vim = Spec::make("editor.toggle_vim", "Vim mode",
                        "Switches Vim modal editing on or off and saves the editor preference", always,
                        &detail::through_host<S, toggle_vim>);
  vim.menu_path = {"Edit"};
  out.push_back(std::move(vim));

  namespace pc = builtin::plugin_commands;
  out.push_back(Spec::make("plugins.list", "Plugins", "Every installed plugin with its state and permissions", always,
                           &detail::through_host<S, pc::plugins_list>));
  Spec en = Spec::make("plugins.enable", "Enable plugin", "Enables a plugin; its commands appear until it is disabled",
                       always, &detail::through_host<S, pc::plugins_enable>);
  en.params = {params::param("id", ParamKind::String, true, "the plugin id")};
  out.push_back(std::move(en));
  Spec dis = Spec::make("plugins.disable", "Disable plugin", "Disables a plugin and drops its commands", always,
                        &detail::through_host<S, pc::plugins_disable>);
  dis.params = {params::param("id", ParamKind::String, true, "the plugin id")};
  out.push_back(std::move(dis));
  return out;
}

// What a session does in `apply_app_settings`: checks the connections,
// takes the configuration through `set_config` (which validates it), then
// copies the plugin and assistant sections; the first failure stops it.
template <class S>
std::expected<void, error::Error> apply_sections(S& session, const AppSettings& settings) {
  if (auto ok = settings.assistant.validate_connections(); !ok) return ok;
  if (auto ok = session.set_config(settings.session); !ok) return ok;
  session.plugin_settings = settings.plugins;
  session.assistant_settings = settings.assistant;
  return {};
}

}  // namespace engine::prefs::settings
