// Stand-ins for commands of other areas, so the gate and the catalogue can
// be seen working on ids that the core registry does not hold.
#pragma once

#include <chrono>
#include <stdexcept>

#include "engine/spec.hpp"
#include "support.hpp"

namespace mcp_test {

using engine::params::param;
using Spec = engine::spec::CommandSpec<Session>;
using K = engine::params::ParamKind;

// Supplies small handlers and a builder that turns an id and a writing flag into a registrable
// command, plus one function that adds a fixed set of them to a registry. Tests pass that function
// to make_server, so the commands exist before the first call. The handlers return their input,
// throw, or give bare text, which lets a test see each kind of outcome pass through the tool
// layer.
inline std::expected<json::Value, engine::error::CommandError> echo(Session&, const json::Value& p) {
  json::Value out = json::Value::object();
  out["params"] = p;
  // Shows the dotted id that ran, such as plugin.kanban.board for the tool plugin_kanban_board.
  out["ran"] = engine::registry::current_command_id().value_or("");
  return out;
}

inline std::expected<json::Value, engine::error::CommandError> explode(Session&, const json::Value&) {
  throw std::runtime_error("boom");
}

inline std::expected<json::Value, engine::error::CommandError> bare_text(Session&, const json::Value&) {
  return json::Value("plain");
}

inline bool never(const Session&) { return false; }

inline Spec extra(std::string_view id, bool writing, std::vector<engine::params::ParamSpec> params = {},
                  Spec::Handler run = &echo, Spec::Enabled enabled = nullptr) {
  // An explicit predicate wins; otherwise a writing command needs a writable session and a reading
  // one is always enabled.
  Spec s = Spec::make(id, std::string(id), std::string("doc of ") + std::string(id),
                      enabled ? enabled : writing ? &engine::commands::writable<Session> : &engine::commands::always<Session>,
                      run);
  s.params = std::move(params);
  return s;
}

inline void add_extras(Registry& r) {
  auto add = [&](Spec s) {
    if (r.find(s.id) != nullptr) return;  // the real command is registered
    auto added = r.add(std::move(s));
    EXPECT_TRUE(added.has_value()) << added.error().message();
  };
  add(extra("ui.toggle_sidebar", false));
  add(extra("assistant.grant_write", true));
  add(extra("attachment.save_path", true));
  add(extra("folder.delete", true, {param("path", K::String, true, "folder path")}));
  add(extra("git.restore", true));
  add(extra("calendar.agenda", false, {param("from", K::String, false, "first day")}));
  add(extra("calendar.add", true, {param("text", K::String, false, "phrase"), param("extra", K::Any, false, "x")}));
  add(extra("plugin.kanban.board", false));
  // One part too many for a plugin tool id, so the plugin switches do not apply to it.
  add(extra("plugin.kanban.x.y", false));
  add(extra("test.echo", false));
  add(extra("test.disabled", false, {}, &echo, &never));
  add(extra("test.panic", true, {}, &explode));
  add(extra("test.text", false, {}, &bare_text));
  // Has no dot, so it is not taken for a UI command.
  add(extra("ui", false));
}

}  // namespace mcp_test
