// The tool catalogue: schemas, what each set of switches lists, alias tools
// beside command tools, and the listing and calls handed to the running
// application.
#include <algorithm>

#include "extra_commands.hpp"
#include "fake_app.hpp"
#include "mcp/calls/alias.hpp"
#include "mcp/calls/schema.hpp"
#include "mcp/calls/tools.hpp"

namespace {

using namespace mcp_test;
using mcp::Options;

// Checks which tools a server offers and where their calls run. The list is rebuilt from the
// server's context on each request, out of command tools, which depend on the options and plugin
// switches, and aliases, which can stand in for commands that are hidden. The later tests add a
// fake application on the same vault: its `commands` answer then shapes the list, and admitted
// calls are forwarded to it as `run` requests. What the fake recorded shows which calls got past
// this server's own checks.
std::vector<std::string> names(Server& server) {
  std::vector<std::string> out;
  for (const auto& tool : mcp::calls::tools::catalog(server.context())) out.push_back(tool.name);
  return out;
}

bool has(const std::vector<std::string>& list, const std::string& name) {
  // Exactly one match is asked for, so a name listed twice gives false just like a missing one.
  return std::count(list.begin(), list.end(), name) == 1;
}

TEST(Schema, FromDeclaredParameters) {
  using engine::params::param;
  using K = engine::params::ParamKind;
  // With no required parameter the `required` key is left out instead of being an empty array.
  EXPECT_EQ(mcp::calls::schema::schema_of({}).dump(),
            R"({"additionalProperties":false,"properties":{},"type":"object"})");
  // Properties come out sorted by name, while `required` keeps the order of declaration: s, then
  // b. The second `i` replaces the first, so its type is string, and a parameter of kind Any gets
  // no `type` at all.
  EXPECT_EQ(mcp::calls::schema::schema_of({param("s", K::String, true, "a"), param("i", K::Integer, false, ""),
                                           param("n", K::Number, false, "n"), param("b", K::Bool, true, "b"),
                                           param("a", K::Array, false, "a"), param("o", K::Object, false, "o"),
                                           param("x", K::Any, false, "anything"), param("i", K::String, false, "2nd")})
                .dump(),
            R"({"additionalProperties":false,"properties":{"a":{"description":"a","type":"array"},)"
            R"("b":{"description":"b","type":"boolean"},"i":{"description":"2nd","type":"string"},)"
            R"("n":{"description":"n","type":"number"},"o":{"description":"o","type":"object"},)"
            R"("s":{"description":"a","type":"string"},"x":{"description":"anything"}},"required":["s","b"],"type":"object"})");
}

TEST(Catalog, WhatEachServerLists) {
  Vault vault("catalog"), other("catalog-delete");
  auto ro = make_server(vault.root, Options{}, &add_extras);
  auto rw = make_server(vault.root, Options{true, false, false}, &add_extras);
  auto rwd = make_server(other.root, Options{true, true, false}, &add_extras);
  const auto a = names(*ro), b = names(*rw), c = names(*rwd);

  EXPECT_TRUE(has(a, "note_read") && has(a, "search") && has(a, "calendar_agenda") && has(a, "theme_get"));
  EXPECT_FALSE(has(a, "note_write") || has(a, "note_delete") || has(a, "buffer_save"));
  EXPECT_TRUE(has(b, "note_write") && !has(b, "note_delete") && !has(b, "folder_delete"));
  // note_merge is tied to the delete switch as well: the gate refuses `note.merge` when only
  // writing is allowed.
  EXPECT_TRUE(has(c, "note_delete") && has(c, "folder_delete") && has(c, "note_merge"));
  for (const auto* list : {&a, &b, &c}) {
    // These stay hidden even with writing and deleting on: UI and settings commands are out of
    // reach, test.disabled is never enabled, and the kanban switch is off by default.
    for (const char* hidden : {"ui_toggle_sidebar", "settings_set", "assistant_grant_write", "attachment_save_path",
                               "test_disabled", "plugin_kanban_board"}) {
      EXPECT_FALSE(has(*list, hidden)) << hidden;
    }
    // Every alias appears once, as a command tool or as itself.
    for (const char* alias : {"vault_info", "read_note", "write_note", "delete_note", "rename_note", "list_commands",
                              "run_command", "calendar_add", "vault_context"}) {
      // write_note and delete_note are listed on the read-only server too. Listing an alias does
      // not admit its call, which the gate still judges.
      EXPECT_TRUE(has(*list, alias)) << alias;
    }
  }
  // Command tools come first in id order, then the aliases in table order.
  auto tools = mcp::calls::tools::catalog(ro->context());
  // The read-only server matters for the last name: lint.fix_all_safe writes, so its command tool
  // is hidden here and the alias takes its place at the end of the table.
  EXPECT_EQ(tools.front().name, "assistant_chat_list");
  EXPECT_EQ(tools.back().name, "lint_fix_all_safe");

  auto core_only = make_server(other.root, Options{});
  const auto d = names(*core_only);
  // Without the extra commands the core registry and the alias table must supply all of these
  // names by themselves.
  EXPECT_TRUE(has(d, "lint_check") && has(d, "lint_fix_all_safe") && has(d, "vault_context"));
  EXPECT_TRUE(has(d, "calendar_agenda") && has(d, "calendar_edit"));
  EXPECT_TRUE(has(d, "delete_note") && has(d, "notes_by_tag"));
}

TEST(Catalog, AliasesStandInForHiddenCommandTools) {
  Vault vault("stand-in", {{"a.md", "word \n"}});
  auto ro = make_server(vault.root, Options{}, &add_extras);
  auto rw = make_server(vault.root, Options{true, false, false}, &add_extras);
  // Builds the list anew for each lookup and gives an empty value for an unknown name, so a
  // missing tool shows up as a failed text comparison.
  auto find = [](Server& s, const std::string& name) {
    for (auto& tool : mcp::calls::tools::catalog(s.context())) {
      if (tool.name == name) return tool.to_value();
    }
    return json::Value();
  };
  // A writing command is hidden from a read-only client, where its alias
  // stands in for it.
  EXPECT_EQ(find(*ro, "lint_fix_all_safe")["description"],
            "Applies every safe lint fix of a note (spacing, list markers, heading levels) as one edit");
  // Both tools have the same name, so the differing description is what tells the command tool
  // from the alias.
  EXPECT_EQ(find(*rw, "lint_fix_all_safe")["description"], "Applies every safe fix of a note as one undoable edit");
  EXPECT_TRUE(find(*rw, "lint_fix_all_safe")["inputSchema"]["properties"].contains("path"));
  // The note holds one trailing space, hence one applied edit and none skipped.
  EXPECT_EQ(tool_ok(*rw, "lint_fix_all_safe", {{"path", "a.md"}}),
            (json::Value{{"applied", 1}, {"changed", true}, {"path", "a.md"}, {"skipped", 0}}));
  // An undeclared parameter is refused by name instead of being ignored, as `additionalProperties`
  // false in the schemas promises.
  EXPECT_EQ(tool_err(*rw, "lint_fix_all_safe", {{"path", "a.md"}, {"nope", 1}}),
            (json::Value{{"code", "invalid_params"}, {"message", "`lint_fix_all_safe` has no parameter `nope`"}}));
  EXPECT_EQ(tool_err(*ro, "lint_fix_all_safe", {{"path", "a.md"}})["code"], "read_only");
  // The real calendar.add is its alias's twin: same text on both.
  EXPECT_EQ(find(*ro, "calendar_add")["description"], "Creates an event from a quick-add phrase or from fields");
  EXPECT_EQ(find(*rw, "calendar_add")["description"], "Creates an event from a quick-add phrase or from fields");
  EXPECT_EQ(tool_ok(*ro, "search", {{"query", "x"}, {"limit", 3}, {"match_case", true}})["hits"], json::Value::array());
  // The optional flag is type-checked when present: the string "yes" is not taken as true.
  EXPECT_EQ(tool_err(*ro, "search", {{"query", "x"}, {"match_case", "yes"}})["code"], "invalid_params");
  EXPECT_EQ(find(*ro, "read_note")["inputSchema"].dump(),
            R"({"additionalProperties":false,"properties":{"include_links":{"description":"also list the outgoing )"
            R"(links, off by default","type":"boolean"},"path":{"description":"note path","type":"string"}},)"
            R"("required":["path"],"type":"object"})");
}

TEST(Catalog, CorePluginSwitchHidesItsAliases) {
  Vault vault("plugins-off");
  auto server = make_server(vault.root, Options{true, false, false}, &add_extras);
  // Two kinds of switch are covered: a core plugin is turned off by its presence in a set, a tool
  // group by a false entry in a map.
  server->switches.core_disabled.insert("calendar");
  server->switches.plugin_tools["knowledge"] = false;
  auto list = names(*server);
  for (const char* gone : {"calendar_agenda", "calendar_add", "calendar_edit", "vault_context", "knowledge_search"}) {
    EXPECT_FALSE(has(list, gone)) << gone;
  }
  EXPECT_TRUE(has(list, "read_note"));
  // The same server shows the new tool on the next listing, so switches are read each time and not
  // kept from the start.
  server->switches.plugin_tools["kanban"] = true;
  EXPECT_TRUE(has(names(*server), "plugin_kanban_board"));
}

// The application's `commands` answer: descriptions in their JSON form.
json::Value app_commands() {
  auto command = [](const std::string& id, bool enabled) {
    return json::Value{{"id", id},    {"label", id},           {"menu_path", json::Value::array()},
                       {"doc", "app " + id}, {"enabled", enabled}, {"params", json::Value::array()}};
  };
  json::Value list = json::Value::array();
  // The missing ids count as much as the listed ones: there is no calendar.agenda here, so the
  // tests can see its alias disappear.
  for (auto id : {"calendar.add", "lint.check", "note.delete", "note.read", "plugin.kanban.board", "search",
                  "settings.set", "ui.open", "vault.info"}) {
    list.push_back(command(id, true));
  }
  // Present but disabled, which is a different case from an id the application does not list.
  list.push_back(command("lint.fix_all_safe", false));
  return list;
}

// Joins a fake application to a vault folder and scripts its answers. `commands` returns the fixed
// list, and other requests echo the id and source they carried, except for two ids with replies of
// their own. It must be alive before a server lists or calls tools that should reach it.
struct App {
  e2e::FakeApp app;
  explicit App(const fs::path& root)
      : app(root, [](const json::Value& request) -> std::vector<std::string> {
          const std::string method = request.value("method", "");
          if (method == "commands") return {e2e::FakeApp::ok(request, app_commands())};
          const auto& params = request["params"];
          json::Value result = {{"forwarded", params.value("id", "")}, {"source", params.value("source", "")}};
          if (params.value("id", "") == "settings.get") {
            // One connection with an environment value, so a test can see whether forwarded
            // results are masked on the way back.
            result = {{"settings", {{"assistant", {{"connections", {{{"env", {{"TOKEN", "t0p"}}}}}}}}}}};
          }
          if (params.value("id", "") == "note.read") {
            // Fails for whatever path was sent, to show that an application's error code and
            // message reach the client unchanged.
            return {e2e::FakeApp::failed(request, "not_found", "`x.md` does not exist")};
          }
          return {e2e::FakeApp::ok(request, result)};
        }) {}
  // The command ids the application was asked to run.
  std::vector<std::string> ran() const {
    std::vector<std::string> out;
    for (const auto& line : app.requests()) {
      auto v = json::parse(line, 64);
      // Listing requests are recorded as well, so only `run` lines count; lines that do not parse
      // are passed over.
      if (v && v->value("method", "") == "run") out.push_back((*v)["params"].value("id", ""));
    }
    return out;
  }
};

TEST(ViaControl, WithoutTheAppOnlyAliasLikeToolsAreListedAndCallsRunLocally) {
  Vault vault("via-none", {{"a.md", "a\n"}});
  // The third option asks for the running application, but none is started on this vault, so the
  // server has to fall back to its own session.
  auto server = make_server(vault.root, Options{false, false, true}, &add_extras);
  for (const auto& name : names(*server)) {
    // The fallback list is narrower than the usual one: ordinary command tools such as note_read
    // would fail this check.
    EXPECT_TRUE(name == "search" || name.starts_with("plugin_") || mcp::calls::alias::is_alias_name(name)) << name;
  }
  EXPECT_TRUE(has(names(*server), "search"));
  EXPECT_EQ(tool_ok(*server, "read_note", {{"path", "a.md"}})["content"], "a\n");
  // Falling back does not loosen the gate: writing is still off.
  EXPECT_EQ(tool_err(*server, "write_note", {{"path", "a.md"}, {"content", "b"}})["code"], "read_only");
}

TEST(ViaControl, TheAppsListIsFilteredByThisServersSwitches) {
  Vault vault("via-list");
  App app(vault.root);
  // The last argument opens this process's own session read-only. With the application present,
  // the commands run there and not in this session.
  auto ro = make_server(vault.root, Options{false, false, true}, &add_extras, false);
  auto list = names(*ro);
  EXPECT_TRUE(has(list, "search") && has(list, "vault_info") && has(list, "lint_check"));
  // The application lists plugin.kanban.board as enabled, yet this server's switch decides.
  EXPECT_FALSE(has(list, "plugin_kanban_board")) << "its tool switch is off";
  for (auto& tool : mcp::calls::tools::catalog(ro->context())) {
    if (tool.name == "calendar_add") {
      EXPECT_EQ(tool.description, "Creates an event from a quick-add phrase or from fields");
    }
    if (tool.name == "vault_info") {
      // The command tool carries the application's own text, which proves that the entry came from
      // its answer and not from the local registry.
      EXPECT_EQ(tool.description, "app vault.info");
    }
    // Disabled in the app: the alias stands in.
    if (tool.name == "lint_fix_all_safe") {
      EXPECT_TRUE(tool.description.starts_with("Applies every safe lint fix"));
    }
  }
  // The app's commands decide which aliases can run there.
  EXPECT_TRUE(has(list, "lint_fix_all_safe") && has(list, "calendar_add"));
  // app_commands has no calendar.agenda, so that alias goes although add_extras supplies the
  // command locally.
  EXPECT_FALSE(has(list, "calendar_agenda") || has(list, "calendar_edit") || has(list, "vault_context"));
  // With writing allowed, calendar_add changes from the alias to the application's command tool,
  // even though the local session is still read-only.
  auto rw = make_server(vault.root, Options{true, false, true}, &add_extras, false);
  for (auto& tool : mcp::calls::tools::catalog(rw->context())) {
    if (tool.name == "calendar_add") {
      EXPECT_EQ(tool.description, "app calendar.add");
    }
  }
}

TEST(ViaControl, ForwardedCallsStayBehindTheServersSwitches) {
  Vault vault("via-calls");
  App app(vault.root);
  auto ro = make_server(vault.root, Options{false, false, true}, &add_extras, false);
  // A call without parameters is forwarded under the dotted command id, marked with the source
  // `assistant`.
  EXPECT_EQ(tool_ok(*ro, "vault_info", nullptr), (json::Value{{"forwarded", "vault.info"}, {"source", "assistant"}}));
  EXPECT_EQ(tool_err(*ro, "read_note", {{"path", "x.md"}}),
            (json::Value{{"code", "not_found"}, {"message", "`x.md` does not exist"}}));
  EXPECT_EQ(tool_err(*ro, "write_note", {{"path", "x.md"}, {"content", "y"}})["code"], "read_only");
  EXPECT_EQ(tool_err(*ro, "run_command", {{"id", "ui.open"}})["code"], "unknown_command");

  auto rw = make_server(vault.root, Options{true, false, true}, &add_extras, false);
  EXPECT_EQ(tool_err(*rw, "delete_note", {{"path", "x.md"}})["code"], "delete_disabled");
  // The id sits inside run_command's parameters, so the gate must judge that inner id and not just
  // the tool that was called.
  EXPECT_EQ(tool_err(*rw, "run_command", {{"id", "settings.set"}, {"params", {{"key", "a"}}}})["code"],
            "unknown_command");
  EXPECT_EQ(tool_err(*rw, "run_command", {{"id", "plugin.kanban.board"}})["code"], "assistant_plugin_tool_off");
  // app_commands does not list note.rename, yet the call goes through: the listing does not limit
  // what is forwarded.
  EXPECT_EQ(tool_ok(*rw, "rename_note", {{"from", "a.md"}, {"to", "b.md"}})["forwarded"], "note.rename");
  // Masking is applied to the forwarded result too, since the application sends the plain value.
  EXPECT_EQ(tool_ok(*rw, "run_command", {{"id", "settings.get"}})["settings"]["assistant"]["connections"][0]["env"],
            (json::Value{{"TOKEN", "<hidden>"}}));
  // Both servers talk to the same fake, so this covers the whole test: four calls were forwarded
  // in this order, and none of the refused ones arrived.
  EXPECT_EQ(app.ran(), (std::vector<std::string>{"vault.info", "note.read", "note.rename", "settings.get"}));
}

}  // namespace
