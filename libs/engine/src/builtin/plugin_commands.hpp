// The commands that list and switch plugins (`plugins.list`,
// `plugins.enable`, `plugins.disable`). A switch changes the session's plugin
// settings and records that one id in `config.toml`; a failure to save is
// logged and reported as "saved" false, never as a failure of the command.
#pragma once

#include <expected>
#include <string_view>

#include "engine/error.hpp"
#include "engine/plugin_host/plugins.hpp"
#include "json/json.hpp"

namespace engine::prefs::settings {
class Host;
}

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
