/*
 * Exercises the settings store against real files: a test seeds or saves a config.toml in its own
 * temporary folder, opens it, and compares the settings, the notes and the text left on disk.
 * Opening gives usable settings together with notes on what was repaired, moved aside or refused,
 * so the tests check both halves. Most then edit the loaded settings, write them back and read the
 * file again, because a save merges into the existing text instead of replacing it. File modes and
 * the backup are checked as part of the same contract.
 */
#include "engine/prefs/settings_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "settings_fixture.hpp"

namespace {

using engine::prefs::app_settings::AppSettings;
using settings_fixture::read_file;
using settings_fixture::TempDir;
using settings_fixture::write_file;
namespace store = engine::prefs::settings_store;
namespace fs = std::filesystem;

// Names the folder explicitly, so tests that use it do not depend on the environment variable.
store::FolderChoice in(const TempDir& d) { return store::FolderChoice::folder(d.path()); }

// Keeps only the permission bits, so the result compares directly with octal modes such as 0600.
// The struct starts zeroed because the result of stat is not checked: a missing file should give 0
// and fail the comparison.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// Finds moved-aside files by the marker inside their name, since the rest of the name is not known
// to the tests. Directory order is unspecified, so check the count before relying on an index.
std::vector<fs::path> broken_copies(const TempDir& d) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(d.path())) {
    if (e.path().filename().string().find(".broken-") != std::string::npos) out.push_back(e.path());
  }
  return out;
}

// Matches whole lines only. The added newlines let the first and last lines match like the others,
// and "font_size = 10" is not found in a line reading "font_size = 100".
bool has_line(const std::string& text, const std::string& line) {
  return ("\n" + text + "\n").find("\n" + line + "\n") != std::string::npos;
}

// Sets an environment variable for one scope and puts the earlier state back at its end. The
// environment belongs to the whole process, so a leaked value would change later tests.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid once the variable changes.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~EnvVar() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Held as a bare pointer, so the name must outlive the object; the callers pass string literals.
  const char* name_;
  // Empty when the variable was not set at all. That differs from being set to an empty string,
  // and the destructor unsets it only in the first case.
  std::optional<std::string> old_;
};

// Opening a folder without a file must have no side effect; only the write creates config.toml,
// with mode 0600 and the schema version as its very first line.
TEST(SettingsStore, NoFileLoadsDefaultsAndTheFirstSaveCreatesIt) {
  TempDir d;
  auto loaded = store::open(in(d));
  EXPECT_EQ(loaded.settings, AppSettings{});
  EXPECT_TRUE(loaded.notes.empty());
  EXPECT_FALSE(fs::exists(d.file()));

  ASSERT_TRUE(store::write(in(d), AppSettings{}));
  std::string text = read_file(d.file());
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("schema_version = 1\n", 0), 0u) << text;
  EXPECT_EQ(mode_of(d.file()), 0600u);
  EXPECT_EQ(store::open(in(d)).settings, AppSettings{});

  // An equal document writes nothing: no backup, the same text.
  ASSERT_TRUE(store::write(in(d), AppSettings{}));
  EXPECT_FALSE(fs::exists(d.path() / "config.toml.bak"));
  EXPECT_EQ(read_file(d.file()), text);
}

TEST(SettingsStore, EnvironmentVariableChoosesOrDisablesTheFolder) {
  TempDir d;
  {
    EnvVar v("VELLUMTIDE_CONFIG_DIR", d.path().c_str());
    auto choice = store::override_or_auto();
    EXPECT_EQ(choice.kind, store::FolderChoice::Kind::Dir);
    AppSettings s;
    s.editor.vim = true;
    ASSERT_TRUE(store::write(choice, s));
    // load takes no folder, so finding the saved value here shows that it resolves the variable to
    // the same place as the write.
    EXPECT_TRUE(store::load().settings.editor.vim);
  }
  TempDir empty_cwd;
  EnvVar v("VELLUMTIDE_CONFIG_DIR", "");
  // The automatic choice is a working state, not an error: the load gives the defaults and the
  // write reports success.
  EXPECT_EQ(store::override_or_auto().kind, store::FolderChoice::Kind::Auto);
  auto loaded = store::load();
  EXPECT_EQ(loaded.settings, AppSettings{});
  AppSettings s;
  s.editor.vim = true;
  EXPECT_TRUE(store::write(store::override_or_auto(), s));  // nothing to write to
}

// Fixes the shape of a saved file and ends with a round trip, so a layout change that loses data
// fails as well.
TEST(SettingsStore, SavedFileLayout) {
  TempDir d;
  AppSettings s;
  s.recent_vaults = {"/v"};
  engine::ai::connections::Connection c;
  c.id = "main";
  c.name = "Main";
  c.command = "agent";
  s.assistant.connections = {c};
  s.assistant.plugin_tools = {{"calendar", false}};
  s.plugins.approved = {{"p", {engine::prefs::app_settings::Permission::Editor}}};
  s.hotkeys = {{"note.save", "Ctrl+S"}};
  s.grammars = {{"rust", "rust.sublime-syntax", "Rust", 10, "MIT", 5}};
  ASSERT_TRUE(store::write(in(d), s));
  std::string text = read_file(d.file());

  // In TOML a key after a table header belongs to that table. Top-level keys must therefore all
  // come before the first header, or they would be read back as part of another section.
  std::size_t first_header = text.find("\n[");
  ASSERT_NE(first_header, std::string::npos);
  for (const char* key : {"schema_version = ", "recent_vaults = ", "grammars = [{"}) {
    std::size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos) << key << "\n" << text;
    EXPECT_LT(at, first_header) << key << "\n" << text;
  }
  EXPECT_TRUE(has_line(text, "[assistant]")) << text;
  EXPECT_NE(text.find("connections = [{"), std::string::npos) << text;
  EXPECT_TRUE(has_line(text, "[assistant.plugin_tools]")) << text;
  EXPECT_TRUE(has_line(text, "[plugins.approved]")) << text;
  EXPECT_TRUE(has_line(text, "p = [\"editor\"]")) << text;
  // The quotes matter: a bare note.save would be a dotted key, meaning a table `note` with a key
  // `save`.
  EXPECT_TRUE(has_line(text, "\"note.save\" = \"Ctrl+S\"")) << text;
  // The block settings were never touched above, so this header shows that default values are
  // written too.
  EXPECT_TRUE(has_line(text, "[editor.blocks]")) << text;
  EXPECT_EQ(store::open(in(d)).settings, s);
}

// The save changes 14 to 20 in place: the comment above, the one at the end of the line and the
// key unknown to the settings all stay, and the backup holds the exact text from before.
TEST(SettingsStore, CommentsAndUnknownKeysSurviveASave) {
  TempDir d;
  const std::string original =
      "schema_version = 1\n\n[editor]\n# how big the text is\nfont_size = 14 # mine\nfuture_key = \"kept\"\n";
  write_file(d.file(), original);
  auto loaded = store::open(in(d));
  EXPECT_EQ(loaded.settings.editor.font_size, 14);
  loaded.settings.editor.font_size = 20;
  ASSERT_TRUE(store::write(in(d), loaded.settings));
  std::string text = read_file(d.file());
  EXPECT_TRUE(has_line(text, "# how big the text is")) << text;
  EXPECT_TRUE(has_line(text, "font_size = 20 # mine")) << text;
  EXPECT_TRUE(has_line(text, "future_key = \"kept\"")) << text;
  EXPECT_EQ(read_file(d.path() / "config.toml.bak"), original);
}

// The value 8 lies below the range 10 to 32, so the load clamps it to 10 and adds a note. Writing
// the loaded settings back unedited must still count as a change, or the file would keep the 8.
TEST(SettingsStore, RepairsReachTheFileAtTheNextSave) {
  TempDir d;
  write_file(d.file(), "[editor]\nfont_size = 8\n");
  auto loaded = store::open(in(d));
  EXPECT_EQ(loaded.notes, std::vector<std::string>{"editor.font_size: 8 is outside 10..=32 and is clamped to 10"});
  ASSERT_TRUE(store::write(in(d), loaded.settings));
  EXPECT_TRUE(has_line(read_file(d.file()), "font_size = 10"));
}

TEST(SettingsStore, DamagedFileIsMovedAsideOwnerOnly) {
  TempDir d;
  // An array that is never closed makes the whole file unparsable, so no single section can be
  // rescued.
  write_file(d.file(), "editor = [\n");
  // Starts readable by everyone, so the 0600 checked on the copy proves that moving the file aside
  // tightened its mode.
  fs::permissions(d.file(), fs::perms(0644));
  auto loaded = store::open(in(d));
  EXPECT_EQ(loaded.settings, AppSettings{});
  auto copies = broken_copies(d);
  // Must stop the test on failure, since the lines below index the first copy and build the
  // expected note from its path.
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_file(copies[0]), "editor = [\n");
  EXPECT_EQ(mode_of(copies[0]), 0600u);
  EXPECT_FALSE(fs::exists(d.file()));
  EXPECT_EQ(loaded.notes, std::vector<std::string>{"the damaged config.toml was kept at " + copies[0].string() +
                                                   " and the defaults are in use"});
}

// 300 does not fit an unsigned 8-bit number, whose maximum is 255, so the section fails to read
// instead of being clamped as 8 was. Only that section falls back to its defaults; the git section
// keeps its 5.
TEST(SettingsStore, BadSectionIsNotedAndReset) {
  TempDir d;
  write_file(d.file(), "[editor]\nfont_size = 300\n[git]\nauto_commit_minutes = 5\n");
  auto loaded = store::open(in(d));
  EXPECT_EQ(loaded.settings.editor, engine::prefs::editor_settings::EditorSettings{});
  EXPECT_EQ(loaded.settings.git.auto_commit_minutes, 5);
  ASSERT_EQ(loaded.notes.size(), 1u);
  // Compares the beginning only, leaving any text after the key path open.
  EXPECT_EQ(loaded.notes[0].rfind("the `editor` section was replaced by its defaults: invalid value: integer `300`, "
                                  "expected u8\nin `editor.font_size`",
                                  0),
            0u)
      << loaded.notes[0];
}

TEST(SettingsStore, SectionThatFailedToReadKeepsItsTextUnlessEdited) {
  TempDir d;
  write_file(d.file(), "[editor]\nfont_size = 300 # too big\nvim = true\n\n[git]\nauto_commit_minutes = 5\n");
  auto loaded = store::open(in(d));
  // Only the git section is edited. The editor section in memory holds defaults, but they must not
  // overwrite the user's text, including the bad 300 and its comment.
  loaded.settings.git.auto_commit_minutes = 7;
  ASSERT_TRUE(store::write(in(d), loaded.settings));
  std::string text = read_file(d.file());
  EXPECT_TRUE(has_line(text, "font_size = 300 # too big")) << text;
  EXPECT_TRUE(has_line(text, "vim = true")) << text;
  EXPECT_TRUE(has_line(text, "auto_commit_minutes = 7")) << text;

  loaded = store::open(in(d));
  // Now the unreadable section itself is edited, so it is written from memory: 300 becomes the
  // default 16 while the comment on that line stays, and the next open has nothing to note.
  loaded.settings.editor.line_numbers = true;
  ASSERT_TRUE(store::write(in(d), loaded.settings));
  text = read_file(d.file());
  EXPECT_TRUE(has_line(text, "font_size = 16 # too big")) << text;
  EXPECT_TRUE(has_line(text, "line_numbers = true")) << text;
  EXPECT_TRUE(store::open(in(d)).notes.empty());
}

// Tables used as maps must lose the entries removed from the settings, or a deleted hotkey or
// approval would return at the next load. Tables with fixed fields keep keys they do not know.
TEST(SettingsStore, MapEntriesTheDocumentDropsLeaveTheFile) {
  TempDir d;
  write_file(d.file(),
             "[hotkeys]\n\"note.save\" = \"Ctrl+S\"\n# keep me\n\"search\" = \"Ctrl+K\" # mine\n\n"
             "[assistant.plugin_tools]\ncalendar = true\nx = true\n\n"
             "[plugins.approved]\np = [\"editor\"]\nq = [\"vault.read\"]\n\n"
             "[ui]\nkeep = 1\ngone = 2\n[ui.pane]\nwidth = 3\nheight = 4\n\n"
             "[editor]\nunknown = 1\n");
  auto loaded = store::open(in(d));
  AppSettings s = loaded.settings;
  s.hotkeys.erase("note.save");
  s.assistant.plugin_tools.erase("x");
  s.plugins.approved.erase("q");
  // Drops one key at the top of the ui tree and one inside the nested pane table, so removal has
  // to work at both depths.
  s.ui = json::Value::parse(R"({"keep":1,"pane":{"width":3}})");
  ASSERT_TRUE(store::write(in(d), s));
  std::string text = read_file(d.file());
  EXPECT_EQ(text.find("note.save"), std::string::npos) << text;
  // The comment stands between the removed hotkey and the kept one, and must not disappear with
  // the entry before it.
  EXPECT_TRUE(has_line(text, "# keep me")) << text;
  EXPECT_TRUE(has_line(text, "\"search\" = \"Ctrl+K\" # mine")) << text;
  EXPECT_FALSE(has_line(text, "x = true")) << text;
  EXPECT_FALSE(has_line(text, "q = [\"vault.read\"]")) << text;
  EXPECT_FALSE(has_line(text, "gone = 2")) << text;
  EXPECT_FALSE(has_line(text, "height = 4")) << text;
  EXPECT_TRUE(has_line(text, "unknown = 1")) << text;  // record-shaped tables keep unknown keys
  EXPECT_EQ(store::open(in(d)).settings, s);

  // A full reset stays reset.
  ASSERT_TRUE(store::write(in(d), AppSettings{}));
  EXPECT_EQ(store::open(in(d)).settings, AppSettings{});
}

// Covers the version cases: 0 is migrated with a note, a file without a version loads silently,
// and 2 can be read but not written, since this build knows only version 1.
TEST(SettingsStore, SchemaVersions) {
  TempDir d;
  write_file(d.file(), "schema_version = 0\n");
  auto loaded = store::open(in(d));
  EXPECT_EQ(loaded.notes, std::vector<std::string>{"config.toml was migrated from schema version 0"});
  ASSERT_TRUE(store::write(in(d), loaded.settings));
  EXPECT_TRUE(has_line(read_file(d.file()), "schema_version = 1"));

  TempDir none;
  write_file(none.file(), "[git]\nauto_commit_minutes = 3\n");
  EXPECT_TRUE(store::open(in(none)).notes.empty());

  TempDir newer;
  std::string text = "schema_version = 2\n[editor]\nvim = true\n";
  write_file(newer.file(), text);
  auto ro = store::open(in(newer));
  EXPECT_TRUE(ro.settings.editor.vim);
  const std::string reason = "config.toml has schema version 2, newer than this build's 1";
  EXPECT_EQ(ro.notes, std::vector<std::string>{"config.toml is read-only: " + reason});
  auto w = store::write(in(newer), AppSettings{});
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().message(), "settings: not saved, the store is read-only: " + reason);
  // The refused write must leave the newer file exactly as it was.
  EXPECT_EQ(read_file(newer.file()), text);
}

TEST(SettingsStore, OversizedFileIsNotReadNorMoved) {
  TempDir d;
  // The text is one TOML comment of 8,388,611 bytes: two for the prefix, 8 MiB of filler and a
  // newline. It would parse, so only its size can be the reason for the refusal.
  std::string big = "# " + std::string(8u << 20, 'x') + "\n";
  write_file(d.file(), big);
  auto loaded = store::open(in(d));
  EXPECT_EQ(loaded.settings, AppSettings{});
  ASSERT_EQ(loaded.notes.size(), 1u);
  EXPECT_EQ(loaded.notes[0].rfind("config.toml is read-only: config.toml cannot be read: ", 0), 0u) << loaded.notes[0];
  EXPECT_TRUE(broken_copies(d).empty());
  EXPECT_EQ(fs::file_size(d.file()), big.size());
  // Nothing was read from the file, so a save could not merge with its content and has to fail.
  EXPECT_FALSE(store::write(in(d), AppSettings{}));
}

// The backup is made 0600 although its source is 0644, while the saved file keeps the mode it
// already had. The 0600 in the first test applies to a newly created file.
TEST(SettingsStore, BackupIsOwnerOnlyAndTheFileKeepsItsMode) {
  TempDir d;
  write_file(d.file(), "[editor]\nvim = false\n");
  fs::permissions(d.file(), fs::perms(0644));
  AppSettings s;
  s.editor.vim = true;
  ASSERT_TRUE(store::write(in(d), s));
  EXPECT_EQ(mode_of(d.path() / "config.toml.bak"), 0600u);
  EXPECT_EQ(read_file(d.path() / "config.toml.bak"), "[editor]\nvim = false\n");
  EXPECT_EQ(mode_of(d.file()), 0644u);
}

// A lone agent command becomes a named connection that is also made active, and the old fields are
// emptied. This happens in memory only; the file keeps its text until a save.
TEST(SettingsStore, LegacyAgentIsMigratedOnLoadOnly) {
  TempDir d;
  const std::string text = "[assistant]\nagent = \"Helper\"\ncommand = \"helper --acp\"\n";
  write_file(d.file(), text);
  auto loaded = store::open(in(d));
  const auto& a = loaded.settings.assistant;
  ASSERT_EQ(a.connections.size(), 1u);
  EXPECT_EQ(a.connections[0].id, "legacy-agent");
  EXPECT_EQ(a.connections[0].name, "Helper");
  EXPECT_EQ(a.connections[0].command, "helper --acp");
  EXPECT_EQ(a.connections[0].icon, "custom");
  EXPECT_EQ(a.active, "legacy-agent");
  EXPECT_TRUE(a.agent.empty());
  EXPECT_TRUE(a.command.empty());
  EXPECT_EQ(loaded.notes, std::vector<std::string>{"assistant: migrated the legacy agent command to a named connection"});
  EXPECT_EQ(read_file(d.file()), text);

  // Without an agent name, the connection takes its id as its name.
  write_file(d.file(), "[assistant]\ncommand = \"x\"\n");
  EXPECT_EQ(store::open(in(d)).settings.assistant.connections[0].name, "legacy-agent");

  // Once a connection exists the old fields are left alone and no note is added, so migration
  // cannot disturb a list the user already has.
  write_file(d.file(), "[assistant]\nagent = \"A\"\ncommand = \"x\"\nactive = \"c\"\n"
                       "connections = [{id = \"c\", name = \"C\", command = \"run\"}]\n");
  auto kept = store::open(in(d));
  EXPECT_EQ(kept.settings.assistant.agent, "A");
  EXPECT_EQ(kept.settings.assistant.command, "x");
  EXPECT_TRUE(kept.notes.empty());
}

// Loading is lenient, so the user's two connections with the same id stay visible. checked and
// write are strict and report the duplicate as an error.
TEST(SettingsStore, InvalidConnectionsAreKeptOnLoadAndRefusedByCommands) {
  TempDir d;
  write_file(d.file(), "[assistant]\nconnections = [{id = \"c\", name = \"C\", command = \"run\"}, "
                       "{id = \"c\", name = \"D\", command = \"run\"}]\n");
  auto loaded = store::open(in(d));
  EXPECT_EQ(loaded.settings.assistant.connections.size(), 2u);
  EXPECT_EQ(loaded.notes, std::vector<std::string>{"assistant: invalid connections were retained without applying "
                                                   "them: settings: assistant connection ids must be unique"});
  auto strict = store::checked(in(d));
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().message(), "settings: assistant connection ids must be unique");
  auto w = store::write(in(d), loaded.settings);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().message(), "settings: assistant connection ids must be unique");

  write_file(d.file(), "[assistant]\nactive = 5\n");
  auto bad = store::checked(in(d));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message().rfind("settings: invalid assistant settings: invalid type: integer `5`, expected a "
                                        "string\nin `assistant.active`",
                                        0),
            0u)
      << bad.error().message();
  // An empty folder passes the strict check, so a missing file is not an error.
  EXPECT_TRUE(store::checked(in(TempDir{})));
}

// TOML has no null, so this tree cannot be written. The failure must come before the file is
// touched, which is why the old text is compared afterwards.
TEST(SettingsStore, UnwritableUiFailsTheSaveAndLeavesTheFile) {
  TempDir d;
  write_file(d.file(), "[ui]\na = 1\n");
  AppSettings s;
  s.ui = json::Value::parse(R"({"a":null})");
  auto w = store::write(in(d), s);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().message(), "settings: not saved: settings cannot be serialized: unsupported unit type");
  EXPECT_EQ(read_file(d.file()), "[ui]\na = 1\n");
}

}  // namespace
