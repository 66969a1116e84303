/*
 * Runs the settings commands against a FakeHost and a temporary folder and checks three things:
 * the reply or error, what config.toml holds afterwards, and what was handed to the session. A
 * change is checked first, then saved, then applied, so a refused check leaves both file and
 * session alone, while a refused apply leaves the new file in place. The saved state is read back
 * through the settings store and not taken from the command. The last test runs the declared
 * commands through the registry with a small session type in place of the host.
 */
#include "prefs/settings_commands.hpp"

#include <gtest/gtest.h>

#include "engine/registry.hpp"
#include "settings_fixture.hpp"

namespace {

using engine::prefs::app_settings::AppSettings;
using settings_fixture::FakeHost;
using settings_fixture::read_file;
using settings_fixture::TempDir;
using settings_fixture::write_file;
namespace settings = engine::prefs::settings;
namespace store = engine::prefs::settings_store;
namespace fs = std::filesystem;

json::Value j(const char* text) { return json::Value::parse(text); }

// Opens the folder afresh each time, so the result shows what reached the disk and not what a
// command or the host remembers. Notes from loading are dropped.
AppSettings stored(const TempDir& d) { return store::open(store::FolderChoice::folder(d.path())).settings; }

// Default-initialised, as the {} in the tables, it stands for success.
struct Outcome {
  std::string code;     // empty: success
  std::string message;  // compared as a prefix
};

// An empty wanted message matches any message, so a caller can check the code alone. A message
// shorter than the wanted one simply compares unequal. The ASSERT leaves only this helper, and the
// calling test goes on.
void expect(const settings::Result& r, const Outcome& want, const std::string& what) {
  if (want.code.empty()) {
    EXPECT_TRUE(r) << what << ": " << (r ? "" : r.error().display());
    return;
  }
  ASSERT_FALSE(r) << what;
  EXPECT_EQ(r.error().code, want.code) << what;
  EXPECT_EQ(r.error().message.substr(0, want.message.size()), want.message) << what << ": " << r.error().message;
}

settings::Result set(FakeHost& h, const std::string& key, json::Value value) {
  return settings::settings_set(h, json::Value{{"key", key}, {"value", std::move(value)}});
}

// Reading must not create config.toml: the folder is still empty afterwards and nothing was
// applied.
TEST(SettingsCommands, GetOnAnEmptyFolderRepliesTheDefaultsAndWritesNothing) {
  TempDir d;
  FakeHost h(d.path());
  auto r = settings::settings_get(h, json::Value::object());
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["settings"], AppSettings{}.to_json());
  EXPECT_EQ((*r)["notes"], json::Value::array());
  EXPECT_TRUE(fs::is_empty(d.path()));
  EXPECT_TRUE(h.applied.empty());
}

// Each limit is tried at its last good value and one past it. "ui." plus 509 letters is exactly
// 512 bytes and passes; 510 letters make 513 and fail. The keys live under ui because that part
// accepts any names, so only the shape of the key can be refused.
TEST(SettingsCommands, KeyShapeChecks) {
  const std::string three = "\xE2\x82\xAC";  // three bytes
  // "ui" and fifteen ".s" make sixteen segments, the most allowed; the table adds one more to go
  // over.
  std::string sixteen = "ui";
  for (int i = 1; i < 16; ++i) sixteen += ".s";
  // 3 bytes and 170 characters of 3 bytes each make 513 bytes but only 173 characters, so this key
  // is refused only if the limit counts bytes.
  std::string k171 = "ui.";
  for (int i = 0; i < 170; ++i) k171 += three;
  struct Case {
    std::string key;
    Outcome want;
  };
  const Case cases[] = {
      {"ui." + std::string(509, 'a'), {}},
      {"ui." + std::string(510, 'a'), {"invalid_params", "the key is longer than 512 bytes"}},
      {k171, {"invalid_params", "the key is longer than 512 bytes"}},
      {sixteen, {}},
      {sixteen + ".s", {"invalid_params", "the key has more than 16 segments"}},
      {"", {"invalid_params", "the key `` has an empty segment"}},
      {"ui..a", {"invalid_params", "the key `ui..a` has an empty segment"}},
      {".ui", {"invalid_params", "the key `.ui` has an empty segment"}},
      {"ui.", {"invalid_params", "the key `ui.` has an empty segment"}},
  };
  for (const auto& c : cases) {
    TempDir d;
    FakeHost h(d.path());
    expect(set(h, c.key, 1), c.want, c.key);
  }
}

TEST(SettingsCommands, AddressingTable) {
  struct Case {
    std::string key;
    json::Value value;
    Outcome want;
  };
  // Several refusals share the message about keys the document does not have, though no key is
  // unknown: the value is not in the form the settings themselves write. An empty object for
  // editor lacks its members, "Monday" is not "monday", and plugins.enabled is a sorted set, so
  // ["a","b"] passes while ["b","a"] and ["a","a"] do not.
  const Case cases[] = {
      {"editor.vim", true, {}},
      {" editor.vim", true, {"unknown_key", "` editor` is not a settings key"}},
      {"nope", true, {"unknown_key", "`nope` is not a settings key"}},
      {"editor.vim", "x", {"invalid_value", "`editor.vim`: invalid type: string \"x\", expected a boolean"}},
      {"editor", json::Value::object(), {"unknown_key", "`editor` named keys the settings document does not have"}},
      {"editor", AppSettings{}.to_json()["editor"], {}},
      {"editor.blocks.grip", false, {}},
      {"editor.blocks.nope", false, {"unknown_key", "`blocks.nope` is not a settings key"}},
      {"editor.nope", false, {"unknown_key", "`editor.nope` is not a settings key"}},
      {"editor.font_size.x", 1, {"unknown_key", "`editor.font_size.x` is not a settings key"}},
      {"editor.font_size", 300, {"invalid_value", "`editor.font_size`: invalid value: integer `300`, expected u8"}},
      {"session.week_start", "Monday", {"unknown_key", "`session.week_start` named keys the settings document does not have"}},
      {"session.week_start", "monday", {}},
      {"session.daily_template", nullptr, {}},
      {"session.calendar.time_24h", false, {}},
      {"session.calendar.vim", true, {"unknown_key", "`calendar.vim` is not a settings key"}},
      {"session.vim", true, {"unknown_key", "`session.vim` is not a settings key"}},
      {"session.calendar.time_24h.vim", true, {"unknown_key", "`session.calendar.time_24h.vim` is not a settings key"}},
      {"session.daily_folder.x", "a", {"unknown_key", "`session.daily_folder.x` is not a settings key"}},
      {"git.auto_commit_minutes", 30, {}},
      {"git.auto_commit_minutes.x", 30, {"unknown_key", "`git.auto_commit_minutes.x` is not a settings key"}},
      {"assistant.allow_write", true, {}},
      {"assistant.plugin_tools.calendar", false, {}},
      {"assistant.plugin_tools.calendar", "no", {"invalid_value", "`assistant.plugin_tools.calendar`: "}},
      {"assistant.connections.x", 1, {"unknown_key", "`assistant.connections.x` is not a settings key"}},
      {"plugins", AppSettings{}.to_json()["plugins"], {}},
      {"plugins.enabled", j(R"(["a","b"])"), {}},
      {"plugins.enabled", j(R"(["b","a"])"), {"unknown_key", "`plugins.enabled` named keys the settings document does not have"}},
      {"plugins.enabled", j(R"(["a","a"])"), {"unknown_key", "`plugins.enabled` named keys"}},
      {"plugins.approved", json::Value::object(), {"unknown_key", "`plugins.approved` is not a settings key"}},
      {"hotkeys.note.save", "Ctrl+S", {}},
      {"hotkeys.note.save", 5, {"invalid_value", "`hotkeys.note.save`: "}},
      {"hotkeys", j(R"({"a":"b"})"), {}},
      {"ui.a.b", 1, {}},
      {"ui", 5, {}},  // repaired to an empty object, with a note
      {"recent_vaults", j(R"(["/v"])"), {}},
      {"recent_vaults.0", "/v", {"invalid_params", "`recent_vaults` is an array of vault paths; only set it whole"}},
      {"grammars", json::Value::array(), {"unknown_key", "`grammars` is not a settings key"}},
      {"grammars.x", 1, {"unknown_key", "`grammars` is not a settings key"}},
  };
  for (const auto& c : cases) {
    // A fresh folder for each row keeps an earlier success from leaving a file that a later
    // refusal would be blamed for.
    TempDir d;
    FakeHost h(d.path());
    auto r = set(h, c.key, c.value);
    expect(r, c.want, c.key + " = " + c.value.dump());
    // Success and refusal are checked on both sides: a good value is applied exactly once and
    // saved, a refused one does neither.
    if (c.want.code.empty()) {
      EXPECT_EQ(h.applied.size(), 1u) << c.key;
      EXPECT_TRUE(fs::exists(d.file())) << c.key;
    } else {
      EXPECT_TRUE(h.applied.empty()) << c.key;
      EXPECT_FALSE(fs::exists(d.file())) << c.key;
    }
  }
}

TEST(SettingsCommands, SetRepliesSavesAndApplies) {
  TempDir d;
  FakeHost h(d.path());
  auto r = set(h, "editor.vim", true);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, j(R"({"key":"editor.vim","changed":true,"notes":[]})"));
  EXPECT_TRUE(stored(d).editor.vim);
  ASSERT_EQ(h.applied.size(), 1u);
  EXPECT_TRUE(h.applied[0].editor.vim);
  // Setting the value it already has gives the same reply, so "changed" does not tell whether the
  // value differed.
  EXPECT_EQ(*set(h, "editor.vim", true), *r);

  // 40 fits the type but not the range 10 to 32, so it is clamped and noted. The 300 in the table
  // above does not fit u8 at all and is refused.
  auto font = set(h, "editor.font_size", 40);
  ASSERT_TRUE(font);
  EXPECT_EQ((*font)["notes"], j(R"(["editor.font_size: 40 is outside 10..=32 and is clamped to 32"])"));
  EXPECT_EQ(stored(d).editor.font_size, 32);

  ASSERT_TRUE(set(h, "hotkeys.note.save", "Ctrl+S"));
  EXPECT_EQ(stored(d).hotkeys.at("note.save"), "Ctrl+S");

  // Missing objects on a ui path are created on the way, giving {"a":{"b":1}}. The next path would
  // have to go through the number 1 at ui.a.b, and is refused instead of overwriting it.
  ASSERT_TRUE(set(h, "ui.a.b", 1));
  EXPECT_EQ(stored(d).ui, j(R"({"a":{"b":1}})"));
  expect(set(h, "ui.a.b.c", 1), {"invalid_value", "the ui path crosses a value that is not an object"}, "ui.a.b.c");

  ASSERT_TRUE(set(h, "session.daily_template", "T.md"));
  // Null clears an optional setting; this only shows because a template was stored just before.
  ASSERT_TRUE(set(h, "session.daily_template", nullptr));
  EXPECT_FALSE(stored(d).session.daily_template);
}

// The file is edited in place: only the value changes, and both the line above and the remark
// behind the value stay as the user wrote them.
TEST(SettingsCommands, AHandWrittenCommentSurvivesASet) {
  TempDir d;
  write_file(d.file(), "# my settings\n[editor]\nvim = false # off for now\n");
  FakeHost h(d.path());
  ASSERT_TRUE(set(h, "editor.vim", true));
  std::string text = read_file(d.file());
  EXPECT_NE(text.find("# my settings\n"), std::string::npos) << text;
  EXPECT_NE(text.find("vim = true # off for now\n"), std::string::npos) << text;
}

// The order of the calls matters: assistant.active may only name a connection that is already
// saved, so "b" is refused and "a" passes once the list has been stored.
TEST(SettingsCommands, ConnectionEditsAreChecked) {
  TempDir d;
  FakeHost h(d.path());
  engine::ai::connections::Connection c;
  c.id = "a";
  c.name = "A";
  c.command = "run";
  json::Value two = json::Value::array({c.to_json(), c.to_json()});
  expect(set(h, "assistant.connections", two), {"invalid_value", "settings: assistant connection ids must be unique"},
         "duplicate ids");
  ASSERT_TRUE(set(h, "assistant.connections", json::Value::array({c.to_json()})));
  expect(set(h, "assistant.active", "b"), {"invalid_value", "settings: assistant.active does not name a saved connection"},
         "active");
  ASSERT_TRUE(set(h, "assistant.active", "a"));
}

TEST(SettingsCommands, ResetOfOneKey) {
  TempDir d;
  FakeHost h(d.path());
  // These three values differ from the defaults, so a reset that did nothing would be noticed.
  ASSERT_TRUE(set(h, "hotkeys.note.save", "Ctrl+S"));
  ASSERT_TRUE(set(h, "session.calendar.time_24h", false));
  ASSERT_TRUE(set(h, "editor.vim", true));

  // Only declared settings can be reset one by one. Entries the user adds inside hotkeys or ui
  // have no default to return to, so hotkeys is reset as a whole further down.
  expect(settings::settings_reset(h, j(R"({"key":"hotkeys.note.save"})")),
         {"unknown_key", "`hotkeys.note` is not a settings key"}, "map entry");
  expect(settings::settings_reset(h, j(R"({"key":"ui.a"})")), {"unknown_key", "`ui.a` is not a settings key"}, "ui");
  expect(settings::settings_reset(h, j(R"({"key":"grammars"})")), {"unknown_key", "`grammars` is not a settings key"},
         "grammars");

  // Unlike a set, a reset trims the key, and the reply carries the trimmed form.
  auto r = settings::settings_reset(h, j(R"({"key":" editor.vim "})"));
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["reset"], "editor.vim");
  EXPECT_FALSE(stored(d).editor.vim);

  ASSERT_TRUE(settings::settings_reset(h, j(R"({"key":"session.calendar.time_24h"})")));
  EXPECT_TRUE(stored(d).session.calendar.time_24h);

  ASSERT_TRUE(settings::settings_reset(h, j(R"({"key":"hotkeys"})")));
  EXPECT_TRUE(h.applied.back().hotkeys.empty());
  EXPECT_TRUE(stored(d).hotkeys.empty());  // the file forgets them too
}

// A missing key and a key of blanks both mean everything. The known settings return to their
// defaults, but a table this program does not know, here [future], stays in the file.
TEST(SettingsCommands, ResetOfEverything) {
  for (const char* params : {"{}", R"({"key":"  "})"}) {
    TempDir d;
    write_file(d.file(), "[editor]\nfont_size = 8\n[hotkeys]\n\"note.save\" = \"Ctrl+S\"\n[future]\nkept = 1\n");
    FakeHost h(d.path());
    auto r = settings::settings_reset(h, j(params));
    ASSERT_TRUE(r) << params;
    EXPECT_EQ(*r, j(R"({"reset":true,"notes":[]})"));
    EXPECT_EQ(stored(d), AppSettings{});
    EXPECT_NE(read_file(d.file()).find("kept = 1"), std::string::npos);
    ASSERT_EQ(h.applied.size(), 1u);
  }
}

// The second call has to start from what the first one saved, or vim would come out true twice.
// Each flip is applied, hence two entries.
TEST(SettingsCommands, ToggleVimFlipsAndFlipsBack) {
  TempDir d;
  FakeHost h(d.path());
  auto first = settings::toggle_vim(h, json::Value::object());
  auto second = settings::toggle_vim(h, json::Value::object());
  ASSERT_TRUE(first && second);
  EXPECT_EQ((*first)["vim"], true);
  EXPECT_EQ((*second)["vim"], false);
  EXPECT_FALSE(stored(d).editor.vim);
  EXPECT_EQ(h.applied.size(), 2u);
}

// The check stands before the save for all three commands that write, so none of them may create
// the file. The empty messages compare only the code.
TEST(SettingsCommands, RefusedSettingsAreNeitherSavedNorApplied) {
  TempDir d;
  FakeHost h(d.path());
  h.refuse_check = engine::error::Error::config("daily_folder: bad");
  expect(set(h, "editor.vim", true), {"config", "invalid configuration: daily_folder: bad"}, "check");
  expect(settings::toggle_vim(h, json::Value::object()), {"config", ""}, "toggle");
  expect(settings::settings_reset(h, json::Value::object()), {"config", ""}, "reset");
  EXPECT_FALSE(fs::exists(d.file()));
  EXPECT_TRUE(h.applied.empty());

  // Applying comes after the save: a refusal there leaves the new file.
  h.refuse_check.reset();
  // The check has to be lifted first, or the commands would never get as far as applying. After
  // this error the file already holds vim = true although the session did not take it.
  h.refuse_apply = engine::error::Error::config("x");
  expect(set(h, "editor.vim", true), {"config", "invalid configuration: x"}, "apply");
  EXPECT_TRUE(stored(d).editor.vim);
}

// Two kinds of unusual file behave differently. A value of the wrong type fails the load, so even
// a get, or a set of an unrelated key, ends in an error. A file with a newer schema version can
// still be read, with a note saying why, but a set is refused before anything is applied.
TEST(SettingsCommands, LoadFailuresEndTheCommand) {
  TempDir d;
  write_file(d.file(), "[assistant]\nreview_writes = 1\n");
  FakeHost h(d.path());
  expect(settings::settings_get(h, json::Value::object()),
         {"settings", "settings: invalid assistant settings: invalid type: integer `1`, expected a boolean"}, "get");
  expect(set(h, "editor.vim", true), {"settings", "settings: invalid assistant settings"}, "set");

  TempDir newer;
  write_file(newer.file(), "schema_version = 2\n");
  FakeHost n(newer.path());
  auto got = settings::settings_get(n, json::Value::object());
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["notes"][0], "config.toml is read-only: config.toml has schema version 2, newer than this build's 1");
  expect(set(n, "editor.vim", true), {"settings", "settings: not saved, the store is read-only: "}, "read-only");
  EXPECT_TRUE(n.applied.empty());
}

// The registry's view of the declarations, over a session stand-in.
struct MiniSession {
  // These members are what the declared commands reach for in a session; apply_app_settings only
  // counts its calls and always succeeds.
  std::optional<fs::path> settings_dir;
  engine::plugin_host::plugins::PluginRegistry plugins;
  engine::prefs::app_settings::PluginSettings plugin_settings;
  int applied = 0;
  std::expected<void, engine::error::Error> apply_app_settings(const AppSettings&) {
    ++applied;
    return {};
  }
  void log_line(std::string_view, std::string_view) {}
};

TEST(SettingsCommands, DeclarationsRunThroughTheRegistry) {
  engine::registry::Registry<MiniSession> registry;
  for (auto& spec : settings::settings_specs<MiniSession>()) ASSERT_TRUE(registry.add(std::move(spec)));
  EXPECT_EQ(registry.size(), 7u);
  EXPECT_EQ(registry.find("editor.toggle_vim")->menu_path, std::vector<std::string>{"Edit"});

  TempDir d;
  MiniSession s;
  s.settings_dir = d.path();
  // The value is left out, so the call fails before applying; the count of 1 after the next call
  // confirms it.
  auto missing = registry.run(s, "settings.set", j(R"({"key":"editor.vim"})"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), "invalid_params");
  auto ok = registry.run(s, "settings.set", j(R"({"key":"editor.vim","value":true})"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(s.applied, 1);
  auto failed = registry.run(s, "plugins.enable", j(R"({"id":"x"})"));
  ASSERT_FALSE(failed);
  // An error from the command itself is wrapped: the outer code says the command failed, and the
  // command's own code, not_found, sits one level further in.
  EXPECT_EQ(failed.error().code(), "command_failed");
  EXPECT_EQ(failed.error().error.code, "not_found");
}

}  // namespace
