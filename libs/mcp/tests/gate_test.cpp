// The write and delete gate, the plugin-tool switches, the time rule and
// the conversion of engine errors into tool errors.
#include <set>

#include "extra_commands.hpp"
#include "mcp/calls/gate.hpp"
#include "mcp/serve.hpp"

namespace {

using namespace mcp_test;
using mcp::Options;
namespace gate = mcp::calls::gate;

// Checks who may run which command and how the outcome is reported. A table of cases calls the
// gate directly with chosen options and a writable or read-only session; the other tests go
// through tool calls, so they also cover name mapping, error conversion, masking of settings and
// the time limit. Another test compares the gate's list of reading commands with the whole core
// registry. Switches and the clock are plain members of the server that tests set before they make
// a call.
struct GateCase {
  Options options;
  bool writable_session;
  std::string id;
  std::optional<std::pair<std::string, std::string>> refused;  // code, message
};

TEST(Gate, RefusalsInOrder) {
  Vault vault("gate");
  // The three flags are writing, deleting and running through the application, in that order.
  const Options none{}, write{true, false, false}, all{true, true, false};
  // Several rows would fail more than one check, which fixes the order. With writing off,
  // note.delete reports read_only and not delete_disabled; with both switches on but a read-only
  // session it is unavailable. ui.never_registered is refused for its prefix before any lookup.
  // The bare id `ui` is refused with writing off although its handler only echoes, because
  // anything outside the reading list counts as writing.
  const GateCase cases[] = {
      {none, true, "note.read", std::nullopt},
      {none, true, "search", std::nullopt},
      {none, true, "note.write", {{"read_only", "`note.write` writes to the vault: this server runs with --write off"}}},
      {write, true, "note.write", std::nullopt},
      {none, true, "buffer.save", {{"read_only", "`buffer.save` writes to the vault: this server runs with --write off"}}},
      {none, true, "note.properties", std::nullopt},
      {none, true, "note.delete", {{"read_only", "`note.delete` writes to the vault: this server runs with --write off"}}},
      {write, true, "note.delete", {{"delete_disabled", "`note.delete` needs --allow-delete on this server"}}},
      {all, true, "note.delete", std::nullopt},
      {all, false, "note.delete", {{"unavailable", "`note.delete` is not available: the session is open read-only"}}},
      {write, true, "note.merge", {{"delete_disabled", "`note.merge` needs --allow-delete on this server"}}},
      {write, true, "folder.delete", {{"delete_disabled", "`folder.delete` needs --allow-delete on this server"}}},
      {write, true, "git.restore", {{"delete_disabled", "`git.restore` needs --allow-delete on this server"}}},
      {write, true, "test.disabled", {{"unavailable", "`test.disabled` is not available: it is disabled right now"}}},
      {all, true, "ui.toggle_sidebar",
       {{"unknown_command", "`ui.toggle_sidebar` is a UI command and is not reachable over MCP"}}},
      {all, true, "ui.never_registered",
       {{"unknown_command", "`ui.never_registered` is a UI command and is not reachable over MCP"}}},
      {none, true, "ui", {{"read_only", "`ui` writes to the vault: this server runs with --write off"}}},
      {all, true, "ui", std::nullopt},
      {all, true, "settings.set", {{"unknown_command", "`settings.set` is not reachable over MCP"}}},
      {all, true, "assistant.grant_write", {{"unknown_command", "`assistant.grant_write` is not reachable over MCP"}}},
      {all, true, "attachment.save_path", {{"unknown_command", "`attachment.save_path` is not reachable over MCP"}}},
      {all, true, "no.such", {{"unknown_command", "`no.such` is not a registered command"}}},
      // Plugin tools are off unless switched on; a malformed plugin id is an
      // ordinary id.
      {none, true, "plugin.kanban.board", {{"assistant_plugin_tool_off", "plugin tools for `kanban` are off"}}},
      {all, true, "plugin.kanban.x.y", std::nullopt},
  };
  auto server = make_server(vault.root, none, &add_extras, true);
  auto ro_server = make_server(vault.root, none, &add_extras, false);
  for (const auto& c : cases) {
    Server& s = c.writable_session ? *server : *ro_server;
    auto ctx = s.context();
    // Each case puts its own options into the context, so two servers, one per kind of session,
    // are enough for the whole table.
    ctx.options = c.options;
    auto admitted = gate::admit(ctx, c.id);
    if (!c.refused) {
      EXPECT_TRUE(admitted) << c.id << ": " << admitted.error().message;
      if (admitted) {
        EXPECT_EQ((*admitted)->id, c.id) << "the declaration it looked up";
      }
      continue;
    }
    // Stops the test when a call was wrongly admitted, because the lines below read an error that
    // would not exist.
    ASSERT_FALSE(admitted) << c.id;
    EXPECT_EQ(admitted.error().code, c.refused->first) << c.id;
    EXPECT_EQ(admitted.error().message, c.refused->second) << c.id;
  }
}

// The reading-command list against every registered command: a command
// that runs on a session opened read-only (where the vault takes no write)
// never writes, and a server without --write must reach it; one that needs
// a writable session can write, and such a server must refuse it.
TEST(Gate, ReadingCommandsAreExactlyThoseThatNeverWrite) {
  Vault vault("reading-list");
  auto ro = make_server(vault.root, Options{}, nullptr, false);
  // The second session is the control: a command that is enabled here but not on the read-only one
  // is known to need writing.
  auto rw = make_server(vault.root, Options{true, false, false}, nullptr, true);
  ASSERT_TRUE(ro && rw);
  // Runs on a read-only session but changes the user's settings file.
  const std::set<std::string_view> writes_settings = {"editor.toggle_vim"};
  constexpr const char* list = "READ_ONLY_COMMANDS in libs/mcp/include/mcp/calls/gate.hpp";
  for (const auto& [id, spec] : ro->registry.commands()) {
    // Commands that the gate refuses in all cases need no place on either side of the list.
    if (gate::is_unreachable(id)) continue;
    const bool on_list = gate::is_read_only_command(id);
    if (writes_settings.contains(id)) {
      EXPECT_FALSE(on_list) << "`" << id << "` writes the user's settings but is on " << list;
      continue;
    }
    // The command is not run; its own enabled check against the read-only session is the evidence.
    // A new command that uses this check is therefore covered without any change here.
    if (spec.enabled(ro->session)) {
      EXPECT_TRUE(on_list) << "`" << id << "` never writes (it runs on a read-only session) but is missing from "
                           << list << ", so a server without --write refuses it";
    } else if (spec.enabled(rw->session)) {
      EXPECT_FALSE(on_list) << "`" << id << "` can write (it needs a writable session) but is on " << list
                            << ", so a server without --write would let it run";
    } else {
      // Fails instead of skipping, so that a command with some other precondition cannot go
      // unclassified.
      ADD_FAILURE() << "`" << id << "` is disabled on both sessions, so this test cannot tell whether it writes: "
                    << "open the sessions it needs here";
    }
  }
}

TEST(Gate, PluginSwitches) {
  mcp::calls::switches::Switches sw;
  // The defaults differ: with no entry in the map, knowledge.search is allowed while a plugin.* id
  // is refused.
  EXPECT_FALSE(gate::plugin_toggle_refusal(sw, "knowledge.search"));
  EXPECT_TRUE(gate::plugin_toggle_refusal(sw, "plugin.kanban.board"));
  sw.plugin_tools["kanban"] = true;
  EXPECT_FALSE(gate::plugin_toggle_refusal(sw, "plugin.kanban.board"));
  sw.plugin_tools["knowledge"] = false;
  sw.core_disabled.insert("calendar");
  EXPECT_EQ(gate::plugin_toggle_refusal(sw, "knowledge.search")->message, "plugin tools for `knowledge` are off");
  // A disabled core plugin gives the same code as a switched-off tool group, so clients have one
  // case to handle.
  EXPECT_EQ(gate::plugin_toggle_refusal(sw, "calendar.agenda")->code, "assistant_plugin_tool_off");
  // A plugin tool id has exactly three non-empty parts, the first being `plugin`: "plugin..x" has
  // an empty part, "plugin.a.b.c" has one too many, and "plugins.a.b" starts with the wrong word.
  for (const char* id : {"plugin..x", "plugin.a.", "plugin.a.b.c", "plugin.a", "plugins.a.b"}) {
    EXPECT_FALSE(gate::is_plugin_tool_id(id)) << id;
  }
  EXPECT_TRUE(gate::is_plugin_tool_id("plugin.a.b"));

  // The plugin check comes before the read-only list.
  Vault vault("switches");
  auto server = make_server(vault.root, Options{}, &add_extras);
  server->switches = sw;
  EXPECT_EQ(tool_err(*server, "knowledge_search", {{"query", "x"}})["code"], "assistant_plugin_tool_off");
}

// With --via-control the user's settings give the switches; settings the
// session would refuse stop the start.
TEST(Gate, UserSettingsGiveTheSwitches) {
  Vault vault("user-settings");
  auto server = make_server(vault.root, Options{true, false, true}, &add_extras);
  engine::prefs::app_settings::AppSettings settings;
  settings.plugins.core_disabled = {"calendar"};
  settings.assistant.plugin_tools = {{"kanban", true}};
  ASSERT_TRUE(mcp::take_settings(*server, settings).has_value());
  EXPECT_EQ(tool_err(*server, "calendar_agenda", nullptr)["message"], "plugin tools for `calendar` are off");
  // The settings entry turns on a tool that is off by default, and the echoed id shows that the
  // command itself ran.
  EXPECT_EQ(tool_ok(*server, "plugin_kanban_board", nullptr)["ran"], "plugin.kanban.board");

  // Only this field differs from the settings accepted above, so it alone causes the refusal.
  settings.assistant.active = "nobody";
  EXPECT_FALSE(mcp::take_settings(*server, settings).has_value());
}

TEST(Gate, ToolCallsReachCommandsThroughTheGate) {
  Vault vault("calls", {{"a.md", "a\n"}});
  auto server = make_server(vault.root, Options{true, false, false}, &add_extras);
  EXPECT_EQ(tool_ok(*server, "note_read", {{"path", "a.md"}})["content"], "a\n");
  EXPECT_EQ(tool_err(*server, "note_read", {{"path", "b.md"}}),
            (json::Value{{"code", "not_found"}, {"message", "`b.md` does not exist"}}));
  EXPECT_EQ(tool_err(*server, "note_read", json::Value::object()),
            (json::Value{{"code", "invalid_params"}, {"message", "invalid params for `note.read`: missing required parameter `path`"}}))
      << "the registry's own message";
  // The handler throws. The exception becomes an ordinary tool error, and its text "boom" is not
  // passed on to the client.
  EXPECT_EQ(tool_err(*server, "test_panic", nullptr),
            (json::Value{{"code", "panicked"}, {"message", "command `test.panic` panicked"}}));
  EXPECT_EQ(tool_err(*server, "note_delete", {{"path", "a.md"}})["code"], "delete_disabled");
  // Looks at the disk as well, since an error code alone would not prove that the note was left in
  // place.
  EXPECT_TRUE(fs::exists(vault.root / "a.md"));
  EXPECT_EQ(tool_err(*server, "settings_set", {{"key", "a"}, {"value", 1}})["code"], "unknown_command");
  // A result that is not an object comes as text alone.
  EXPECT_EQ(call_tool(*server, "test_text", nullptr).dump(),
            R"({"content":[{"text":"\"plain\"","type":"text"}],"isError":false})");
  // Null parameters reach the handler as null.
  EXPECT_EQ(tool_ok(*server, "test_echo", nullptr)["params"], nullptr);
}

TEST(Gate, SettingsShowNoConnectionSecrets) {
  Vault vault("secrets");
  // A second folder plays the user's settings directory, which keeps the test away from the real
  // one.
  Vault config("secrets-config",
               {{"config.toml",
                 "[assistant]\nconnections = [\n"
                 "  {id = \"a\", name = \"A\", kind = \"acp\", command = \"agent\","
                 " env = {API_KEY = \"sk-secret\", HOME = \"/h\"}},\n"
                 "  {id = \"b\", name = \"B\", kind = \"acp\", command = \"agent\"},\n]\n"}});
  auto server = make_server(vault.root, Options{true, false, false}, &add_extras);
  // Must be set before the first settings call, so that the values come from the file above.
  server->session.settings_dir = config.root;
  json::Value settings = tool_ok(*server, "settings_get", nullptr);
  // Every value is masked, HOME included, while the names stay visible; nothing tries to guess
  // which entries are sensitive.
  EXPECT_EQ(settings["settings"]["assistant"]["connections"][0]["env"],
            (json::Value{{"API_KEY", "<hidden>"}, {"HOME", "<hidden>"}}));
  // A connection without `env` shows an empty object and not a missing key.
  EXPECT_EQ(settings["settings"]["assistant"]["connections"][1]["env"], json::Value::object());
  // The generic run_command route reaches the same command, so the masking has to hold there too.
  json::Value via_alias = tool_ok(*server, "run_command", {{"id", "settings.get"}});
  EXPECT_EQ(via_alias["settings"]["assistant"]["connections"][0]["env"]["API_KEY"], "<hidden>");
}

// A clock that moves on by `g_step` each time it is read.
std::chrono::nanoseconds g_step{0};
// The time point is static and carries over between calls, so two readings in a row always differ
// by the current g_step, whatever was read before.
std::chrono::steady_clock::time_point fake_now() {
  static std::chrono::steady_clock::time_point t{};
  t += g_step;
  return t;
}

TEST(Gate, OnlyReadingCommandsAreHeldToThirtySeconds) {
  using namespace std::chrono_literals;
  Vault vault("clock", {{"a.md", "a\n"}});
  auto server = make_server(vault.root, Options{true, false, false}, &add_extras);
  // Must be in place before the calls below; the command itself takes almost no time, and the
  // measured span comes from g_step alone.
  server->clock = &fake_now;

  // One nanosecond over the limit, the smallest step that has to count as too long.
  g_step = 30s + 1ns;
  EXPECT_EQ(tool_err(*server, "theme_list", nullptr),
            (json::Value{{"code", "timeout"}, {"message", "`theme.list` ran for over 30s"}}));
  // The clock still runs over the limit here, but a command that failed keeps its own error
  // instead of reporting a timeout.
  EXPECT_EQ(tool_err(*server, "note_read", {{"path", "missing.md"}})["code"], "not_found");
  // A write that took long reports what it did, so it is not retried.
  g_step = 40s;
  EXPECT_EQ(tool_ok(*server, "note_write", {{"path", "a.md"}, {"content", "b\n"}})["changed"], true);
  EXPECT_EQ(slurp(vault.root / "a.md"), "b\n");
  // Exactly thirty seconds is still allowed: the comparison is strictly greater.
  g_step = 30s;
  EXPECT_EQ(tool_ok(*server, "note_read", {{"path", "a.md"}})["content"], "b\n");
  // A clock that steps backwards gives a negative span, which must not be read as a huge one.
  g_step = -5s;
  EXPECT_EQ(tool_ok(*server, "note_read", {{"path", "a.md"}})["content"], "b\n");
}

}  // namespace
