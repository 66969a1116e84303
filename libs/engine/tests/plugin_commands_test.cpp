/*
 * Checks the commands that list plugins and switch them on or off. A switch touches three places:
 * the plugin's slot in the registry, the settings the host holds in memory, and the settings file
 * in the host's folder. The id is looked up in the registry, so a test must place a slot there
 * before it switches. Listing joins the slot's manifest with the permissions the user approved.
 */
#include "builtin/plugin_commands.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "settings_fixture.hpp"

namespace {

using settings_fixture::FakeHost;
using settings_fixture::TempDir;
using settings_fixture::write_file;
namespace pc = engine::builtin::plugin_commands;
namespace pp = engine::plugin_host::plugins;
namespace store = engine::prefs::settings_store;
using plugins::manifest::Permission;
namespace fs = std::filesystem;

json::Value j(const char* text) { return json::Value::parse(text); }

// Builds a switched-off plugin that has failed before: detail and failures are filled so that
// enabling can be seen to clear them. Commands and permissions are out of order, which lets the
// listing show its sorting.
pp::PluginSlot slot(std::string id) {
  pp::PluginSlot s;
  s.manifest.id = id;
  s.manifest.name = "Name " + id;
  s.manifest.version = "1.0";
  s.manifest.permissions = {Permission::Editor, Permission::VaultWrite, Permission::VaultRead};
  s.manifest.commands = {{"zap", "Zap"}, {"alpha", "Alpha"}};
  s.detail = "crashed twice";
  s.failures = 2;
  return s;
}

TEST(PluginCommands, TheEmptyRegistry) {
  TempDir d;
  FakeHost h(d.path());
  auto list = pc::plugins_list(h, json::Value::object());
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, j(R"({"count":0,"plugins":[]})"));
  // An empty id gets no treatment of its own; it is simply an id that is not in the registry.
  for (const char* id : {"x", ""}) {
    for (auto run : {pc::plugins_enable, pc::plugins_disable}) {
      auto r = run(h, json::Value{{"id", id}});
      ASSERT_FALSE(r) << id;
      EXPECT_EQ(r.error().code, "not_found");
      EXPECT_EQ(r.error().message, fmt::format("plugin `{}`", id));
    }
  }
  // A switch that finds no plugin must not create the settings file or record the id.
  EXPECT_FALSE(fs::exists(d.file()));
  EXPECT_TRUE(h.plugins.enabled.empty());
}

TEST(PluginCommands, ListingFiltersApprovedPermissionsAndSortsCommands) {
  pp::PluginRegistry registry;
  registry.emplace("p", slot("p"));
  engine::prefs::app_settings::PluginSettings settings;
  auto none = pp::plugin_infos(registry, settings);
  ASSERT_EQ(none.size(), 1u);
  // What the manifest asks for is not shown until it has been approved.
  EXPECT_TRUE(none[0].permissions.empty());
  // Write access is requested but not approved, so it is missing from the listing. The command
  // names gain the prefix `plugin.p.` and are sorted, which puts `alpha` before `zap`.
  settings.approved["p"] = {Permission::VaultRead, Permission::Editor};
  auto infos = pp::plugin_infos(registry, settings);
  EXPECT_EQ(infos[0].to_json(), j(R"({"commands":["plugin.p.alpha","plugin.p.zap"],"detail":"crashed twice",
      "enabled":false,"id":"p","name":"Name p","permissions":["editor","vault.read"],"state":"disabled",
      "version":"1.0"})"));
}

TEST(PluginCommands, SwitchingRecordsOnlyThatIdInTheFile) {
  TempDir d;
  // The file knows `other` and a disabled core plugin, the host's memory neither. Saving the
  // memory as a whole would erase both, so the switch has to change its one id within what the
  // file holds.
  write_file(d.file(), "[plugins]\nenabled = [\"other\"]\ncore_disabled = [\"calendar\"]\n");
  FakeHost h(d.path());  // a session that never took the user's settings
  h.registry.emplace("p", slot("p"));

  auto on = pc::plugins_enable(h, j(R"({"id":"p"})"));
  ASSERT_TRUE(on);
  EXPECT_EQ(*on, j(R"({"id":"p","enabled":true,"saved":true})"));
  const auto& s = h.registry.at("p");
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(s.state, pp::PluginState::Ready);
  EXPECT_TRUE(s.detail.empty());
  EXPECT_EQ(s.failures, 0u);
  EXPECT_EQ(h.plugins.enabled, std::set<std::string>{"p"});
  // Read afresh through the store, so the checks see what was really written and not the host's
  // copy.
  auto file = store::open(store::FolderChoice::folder(d.path())).settings.plugins;
  EXPECT_EQ(file.enabled, (std::set<std::string>{"other", "p"}));
  EXPECT_EQ(file.core_disabled, std::set<std::string>{"calendar"});

  auto off = pc::plugins_disable(h, j(R"({"id":"p"})"));
  ASSERT_TRUE(off);
  EXPECT_EQ(*off, j(R"({"id":"p","enabled":false,"saved":true})"));
  EXPECT_EQ(h.registry.at("p").state, pp::PluginState::Disabled);
  EXPECT_TRUE(h.plugins.enabled.empty());
  file = store::open(store::FolderChoice::folder(d.path())).settings.plugins;
  // Disabling takes out `p` alone; the entry that was there before survives both switches.
  EXPECT_EQ(file.enabled, std::set<std::string>{"other"});
}

TEST(PluginCommands, AFailedSaveIsLoggedAndTheSwitchStays) {
  TempDir d;
  // A schema version above the one this build knows makes the store read-only, which forces the
  // save to fail.
  write_file(d.file(), "schema_version = 2\n");
  FakeHost h(d.path());
  h.registry.emplace("p", slot("p"));
  auto on = pc::plugins_enable(h, j(R"({"id":"p"})"));
  ASSERT_TRUE(on);
  // The command still succeeds. `saved` tells the caller that the switch holds in memory but did
  // not reach the file.
  EXPECT_EQ((*on)["saved"], false);
  EXPECT_TRUE(h.plugins.enabled.contains("p"));
  ASSERT_EQ(h.log.size(), 1u);
  EXPECT_EQ(h.log[0],
            "error: the plugin settings were not saved: settings: settings: settings: not saved, the store is "
            "read-only: config.toml has schema version 2, newer than this build's 1");
}

TEST(PluginPermissions, WordsAreExact) {
  for (auto p : {Permission::VaultRead, Permission::VaultWrite, Permission::Editor}) {
    // name and permission_from must undo each other, since permissions are written and read back
    // as words.
    EXPECT_EQ(plugins::manifest::permission_from(plugins::manifest::name(p)), p);
  }
  // Neither a different case nor the first part of `vault.read` is accepted as a permission.
  EXPECT_FALSE(plugins::manifest::permission_from("Editor"));
  EXPECT_FALSE(plugins::manifest::permission_from("vault"));
}

}  // namespace
