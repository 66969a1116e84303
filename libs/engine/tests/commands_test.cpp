/*
 * Runs the engine's commands by id through a full registry, against sessions on temporary vaults,
 * and checks the replies, the files on disk and the session's own state. A vault is filled with
 * files before its session is opened, and the runner keeps a reference to that session, so the
 * session has to outlive it. `ok` expects success, and `failed` expects an error that came from
 * the handler itself. Refusals made by the registry, such as "disabled", "invalid_params" or
 * "panicked", are read from `registry.run` directly, since `failed` accepts nothing but
 * "command_failed".
 */
#include "commands/core.hpp"
#include "engine/commands/registration.hpp"

#include <gtest/gtest.h>

#include "command_runner.hpp"
#include "prefs/settings_commands.hpp"
#include "vault_fixture.hpp"

using engine::commands::Session;
using fixture::TempVault;
using json::Value;

using fixture::Runner;

// Pins which commands exist, the order in which two of the groups declare theirs, and which ones a
// read-only session turns off. A new command has to be entered here: in the total, and in the
// disabled list if it writes.
TEST(Commands, RegistrationOrderAndEnabledFlags) {
  TempVault v;
  auto s = v.open_read_only();
  Runner run(s);
  EXPECT_EQ(run.registry.size(), 167u);
  std::vector<std::string> ids;
  for (const auto& spec : engine::commands::core::specs()) ids.push_back(spec.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"vault.info", "note.list", "note.read", "note.write", "note.create",
                                           "note.extract", "note.merge", "note.delete", "note.rename",
                                           "links.outgoing", "links.backlinks", "links.unresolved", "tags.list",
                                           "buffer.open", "buffer.edit", "buffer.save", "buffer.undo",
                                           "buffer.redo"}));
  ids.clear();
  for (const auto& spec : engine::prefs::settings::settings_specs<Session>()) ids.push_back(spec.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"settings.get", "settings.set", "settings.reset", "editor.toggle_vim",
                                           "plugins.list", "plugins.enable", "plugins.disable"}));
  // The listing is compared element by element and the expected ids are in alphabetical order, so
  // a new id belongs at its sorted place and not at the end.
  std::vector<std::string> disabled;
  for (const auto& info : run.registry.list(s)) {
    if (!info.enabled) disabled.push_back(info.id);
  }
  EXPECT_EQ(disabled, (std::vector<std::string>{
                          "assistant.accept", "assistant.chat_append", "assistant.chat_delete",
                          "attachment.save", "attachment.save_path", "batch.apply", "batch.start", "block.delete", "block.duplicate",
                          "block.move", "block.turn_into", "bookmarks.add", "bookmarks.remove",
                          "buffer.edit", "buffer.save", "calendar.add", "calendar.bulk", "calendar.bulk_delete",
                          "calendar.delete", "calendar.edit", "calendar.feed_add", "calendar.feed_remove",
                          "calendar.filter_delete", "calendar.filter_save", "calendar.google_calendars",
                          "calendar.google_disconnect", "calendar.move", "calendar.note", "calendar.reminder_dismiss",
                          "calendar.reminder_snooze", "calendar.reminders_tick", "calendar.sync_apply", "calendar.sync_due",
                          "daily.open", "export.pdf", "file.export_whiteboard_svg", "folder.create", "folder.delete",
                          "folder.rename", "git.commit", "git.init", "git.restore", "git.restore_version",
                          "git.stage", "git.unstage", "grammar.install", "grammar.install_text", "grammar.remove",
                          "json.format_block", "json.minify_block", "lint.dismiss", "lint.fix", "lint.fix_all_safe",
                          "lint.state_clear", "note.create", "note.delete", "note.duplicate", "note.extract",
                          "note.merge", "note.property_remove", "note.property_rename", "note.property_set",
                          "note.rename", "note.unique", "note.write", "slash.canvas", "template.create_note", "template.insert", "theme.set"}));
  // The parameters are valid, so the refusal can only come from the session being read-only.
  auto r = run.registry.run(s, "note.write", Value{{"path", "a.md"}, {"content", "x"}});
  EXPECT_EQ(r.error().code(), "disabled");
  EXPECT_EQ(run.ok("vault.info")["read_only"], true);
  // Pausing is enabled on a read-only session, so this call gets as far as the parameter check,
  // which rejects the undeclared name `x`.
  EXPECT_EQ(run.registry.run(s, "index.pause", Value{{"x", 1}}).error().code(), "invalid_params");
}

// The settings and plugin commands run on any session, read-only included,
// and hand the saved settings to it.
TEST(Commands, SettingsAndPluginCommandsOnASession) {
  TempVault v;
  TempVault config;  // the settings folder
  auto s = v.open_read_only();
  // Has to be set before the first settings command runs, because these commands read and write
  // config.toml in this folder and not in the vault.
  s.settings_dir = config.root();
  Runner run(s);

  auto got = run.ok("settings.get");
  EXPECT_EQ(got["settings"], engine::prefs::app_settings::AppSettings{}.to_json());
  EXPECT_EQ(got["notes"], Value::array());
  // Reading the settings reports the defaults without creating the file.
  EXPECT_FALSE(config.exists("config.toml"));

  EXPECT_EQ(run.ok("settings.set", {{"key", "session.daily_folder"}, {"value", "Journal"}})["changed"], true);
  // The new value reaches the open session at once, with no need to reopen it.
  EXPECT_EQ(s.config.daily_folder, "Journal");
  run.ok("settings.set", {{"key", "plugins.core_disabled"}, {"value", Value{"calendar"}}});
  // The last part of this key is a plugin id and becomes a key of the map. It is accepted although
  // no plugin is installed, whereas enabling the same id further down gives "not_found".
  run.ok("settings.set", {{"key", "assistant.plugin_tools.kanban"}, {"value", true}});
  EXPECT_TRUE(s.plugin_settings.core_disabled.contains("calendar"));
  EXPECT_EQ(s.assistant_settings.plugin_tools, (std::map<std::string, bool>{{"kanban", true}}));
  // Vim starts switched off, so one toggle gives true, and the next line shows that the change was
  // written to the file.
  EXPECT_EQ(run.ok("editor.toggle_vim")["vim"], true);
  EXPECT_NE(config.read("config.toml").find("vim = true"), std::string::npos);
  // The key is an ordinary string and passes the parameter check; it is the handler that refuses
  // it, hence `failed`.
  EXPECT_EQ(run.failed("settings.set", {{"key", "grammars"}, {"value", Value::array()}}).code, "unknown_key");

  EXPECT_EQ(run.ok("plugins.list"), (Value{{"count", 0}, {"plugins", Value::array()}}));
  auto unknown = run.failed("plugins.enable", {{"id", "kanban"}});
  EXPECT_EQ(unknown.code, "not_found");
  EXPECT_EQ(unknown.message, "plugin `kanban`");

  // A reset has to reach the session as well as the file, so each of the three parts changed above
  // is checked for its default.
  EXPECT_EQ(run.ok("settings.reset")["reset"], true);
  EXPECT_EQ(s.config, engine::prefs::config::SessionConfig{});
  EXPECT_TRUE(s.plugin_settings.core_disabled.empty());
  EXPECT_TRUE(s.assistant_settings.plugin_tools.empty());
}

TEST(Commands, NoteCommands) {
  TempVault v;
  v.write("Projects/a.md", "alpha");
  v.write("Projects/x/b.md", "beta");
  v.write("Projects2/c.md", "gamma");
  auto s = v.open();
  Runner run(s);
  // The folder is trimmed and matched as a whole path component: notes in subfolders are included,
  // but Projects2/c.md is not, although its path starts with the same letters.
  EXPECT_EQ(run.ok("note.list", {{"folder", " Projects "}})["notes"],
            (Value{"Projects/a.md", "Projects/x/b.md"}));
  // A blank folder means the whole vault, while a trailing slash is not stripped and matches
  // nothing.
  EXPECT_EQ(run.ok("note.list", {{"folder", "  "}})["notes"].size(), 3u);
  EXPECT_EQ(run.ok("note.list", {{"folder", "Projects/"}})["notes"].size(), 0u);

  // The note is found by its trimmed path, but the reply echoes the path as it was given.
  EXPECT_EQ(run.ok("note.read", {{"path", "Projects/a.md "}}),
            (Value{{"content", "alpha"}, {"path", "Projects/a.md "}}));
  EXPECT_EQ(run.failed("note.read", {{"path", "a.txt"}}).code, "invalid_path");
  EXPECT_EQ(run.ok("note.write", {{"path", "n.md"}, {"content", "1"}})["changed"], true);
  // Writing the content that is already there succeeds and reports that nothing changed.
  EXPECT_EQ(run.ok("note.write", {{"path", "n.md"}, {"content", "1"}})["changed"], false);
  EXPECT_EQ(run.ok("note.create", {{"path", "empty.md"}}), (Value{{"path", "empty.md"}}));
  EXPECT_EQ(v.read("empty.md"), "");
  // Creating refuses to replace an existing note, and the next line checks that its content
  // survived.
  EXPECT_EQ(run.failed("note.create", {{"path", "n.md"}, {"content", "z"}}).code, "exists");
  EXPECT_EQ(v.read("n.md"), "1");

  // The range is half open, so 0 to 5 takes all of "alpha". The link in the reply leaves out the
  // .md ending.
  auto extracted = run.ok("note.extract", {{"path", "Projects/a.md"}, {"start", 0}, {"end", 5}, {"to", " part.md "}});
  EXPECT_EQ(extracted, (Value{{"link", "[[part]]"}, {"path", "part.md"}}));
  auto negative = run.registry.run(s, "note.extract", Value{{"path", "n.md"}, {"start", -1}, {"end", 1}, {"to", "q.md"}});
  EXPECT_EQ(negative.error().error.message, "`start` must be an integer from 0 up");
  // A start after the end is reported as "invalid_path", the same code that a bad range gets from
  // the buffer commands.
  EXPECT_EQ(run.failed("note.extract", {{"path", "n.md"}, {"start", 1}, {"end", 0}, {"to", "q.md"}}).code,
            "invalid_path");

  EXPECT_EQ(run.ok("note.merge", {{"from", "part.md"}, {"into", "n.md"}}),
            (Value{{"from", "part.md"}, {"into", "n.md"}, {"merged", true}}));
  // The merged text is set off by a blank line and closed with a newline: "1", then "\n\n", then
  // "alpha", then "\n".
  EXPECT_EQ(v.read("n.md"), "1\n\nalpha\n");
  EXPECT_EQ(run.ok("note.delete", {{"path", "n.md"}}), (Value{{"deleted", true}, {"path", "n.md"}}));
  EXPECT_EQ(run.failed("note.delete", {{"path", "n.md"}}).code, "not_found");
}

TEST(Commands, NoteRename) {
  TempVault v;
  v.write("old.md", "x");
  v.write("link.md", "[[old]]");
  auto s = v.open();
  Runner run(s);
  // The reply echoes the untrimmed source, while the rename and the link rewriting work with the
  // trimmed one.
  EXPECT_EQ(run.ok("note.rename", {{"from", " old.md"}, {"to", "new.md"}}),
            (Value{{"from", " old.md"}, {"rewritten", Value{"link.md"}}, {"to", "new.md"}}));
  EXPECT_EQ(v.read("link.md"), "[[new]]");
  EXPECT_EQ(run.ok("note.rename", {{"from", "new.md"}, {"to", "newer.md"}, {"update_links", false}})["rewritten"],
            Value::array());
  // After trimming, both names are the same. That counts as a success with nothing rewritten and
  // not as "exists".
  EXPECT_EQ(run.ok("note.rename", {{"from", "newer.md"}, {"to", " newer.md "}})["rewritten"], Value::array());
  EXPECT_EQ(run.failed("note.rename", {{"from", "newer.md"}, {"to", "link.md"}}).code, "exists");
  // An optional flag may be left out but may not be null. The registry rejects the call before the
  // handler could notice that a.md does not exist.
  EXPECT_EQ(run.registry.run(s, "note.rename", Value{{"from", "a.md"}, {"to", "b.md"}, {"update_links", nullptr}})
                .error()
                .code(),
            "invalid_params");
}

TEST(Commands, LinksTagsAndInfo) {
  TempVault v;
  v.write("a.md", "#projects/alpha #personal [[b]] [[missing]] ![[pic.png]]");
  v.write("b.md", "# B\nback");
  v.write("pic.png", "png");
  auto s = v.open();
  Runner run(s);
  auto info = run.ok("vault.info");
  // Notes and other files are counted apart, so pic.png is the one entry in `files`.
  EXPECT_EQ(info["notes"], 2);
  EXPECT_EQ(info["files"], 1);
  // Two tags are written but three are counted, because projects/alpha also brings in its parent,
  // projects.
  EXPECT_EQ(info["tags"], 3);
  EXPECT_EQ(info["unresolved"], 1);
  EXPECT_EQ(info["read_only"], false);
  EXPECT_EQ(info["root"], v.root().string());

  auto out = run.ok("links.outgoing", {{"path", "a.md"}})["links"];
  // The links come in the order of the text: b, missing, then the embedded picture.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1]["target"], "missing");
  EXPECT_EQ(out[1]["resolved"], false);
  EXPECT_TRUE(out[1]["to"].is_null());
  EXPECT_EQ(out[1]["subpath_ok"], false);
  EXPECT_EQ(out[2]["kind"], "embed");
  EXPECT_EQ(out[2]["to"], "pic.png");
  // A path that is no note of the vault is told apart from a note without links.
  for (const char* id : {"links.outgoing", "links.backlinks"}) {
    auto missing = run.failed(id, {{"path", " nothing.md "}});
    EXPECT_EQ(missing.code, "not_found") << id;
    EXPECT_EQ(missing.message, "`nothing.md` does not exist") << id;
    // A path that leaves the vault and a file that is not a note are both "invalid_path", even
    // though pic.png exists.
    EXPECT_EQ(run.failed(id, {{"path", "../out.md"}}).code, "invalid_path") << id;
    EXPECT_EQ(run.failed(id, {{"path", "pic.png"}}).code, "invalid_path") << id;
  }

  auto back = run.ok("links.backlinks", {{"path", "b.md"}});
  EXPECT_EQ(back["count"], 1);
  EXPECT_EQ(back["links"][0]["source"], "a.md");
  // A note that nothing links to gives a count of 0 and no error.
  EXPECT_EQ(run.ok("links.backlinks", {{"path", "a.md"}})["count"], 0);
  auto unresolved = run.ok("links.unresolved");
  EXPECT_EQ(unresolved["count"], 1);
  EXPECT_EQ(unresolved["links"][0]["target"], "missing");

  auto tags = run.ok("tags.list", {{"prefix", "proj"}})["tags"];
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0]["tag"], "projects");
  EXPECT_EQ(tags[0]["children"][0]["tag"], "projects/alpha");
  EXPECT_EQ(tags[0]["children"][0]["count"], 1);
  // The prefix is compared with top-level tags only and is case-sensitive. A nested tag is reached
  // through its parent's children, so its full name as a prefix finds nothing.
  EXPECT_EQ(run.ok("tags.list", {{"prefix", "projects/alpha"}})["tags"], Value::array());
  EXPECT_EQ(run.ok("tags.list", {{"prefix", "Proj"}})["tags"], Value::array());
  EXPECT_EQ(run.ok("tags.list")["tags"].size(), 2u);
}

// Takes one buffer through open, edit, undo, redo and save. Offsets are in bytes: "héllo" has 6,
// with é at bytes 1 and 2, so offset 2 falls inside a character and 6 is the end of the text.
TEST(Commands, Buffers) {
  TempVault v;
  v.write("a.md", "héllo");
  auto s = v.open();
  Runner run(s);
  EXPECT_EQ(run.ok("buffer.open", {{"path", " a.md "}}), (Value{{"dirty", false}, {"path", "a.md"}, {"text", "héllo"}}));
  // A buffer has to be opened before it can be edited.
  EXPECT_EQ(run.failed("buffer.edit", {{"path", "b.md"}, {"start", 0}, {"end", 0}, {"text", "x"}}).code, "not_found");
  auto bad = run.failed("buffer.edit", {{"path", "a.md"}, {"start", 2}, {"end", 2}, {"text", "x"}});
  EXPECT_EQ(bad.code, "invalid_path");
  EXPECT_EQ(bad.message, "invalid byte range: byte offset 2 is not a char boundary");
  EXPECT_EQ(run.failed("buffer.edit", {{"path", "a.md"}, {"start", 0}, {"end", 7}, {"text", "x"}}).message,
            "invalid byte range: byte range 0..7 is invalid for a string of 6 bytes");
  EXPECT_EQ(run.ok("buffer.edit", {{"path", "a.md"}, {"start", 6}, {"end", 6}, {"text", "!"}}),
            (Value{{"can_undo", true}, {"dirty", true}, {"path", "a.md"}}));
  EXPECT_EQ(run.ok("buffer.open", {{"path", "a.md"}})["text"], "héllo!");
  // Undoing the single edit brings back the saved text, so the buffer is clean again. A further
  // undo succeeds but reports that it undid nothing.
  EXPECT_EQ(run.ok("buffer.undo", {{"path", "a.md"}}), (Value{{"dirty", false}, {"path", "a.md"}, {"undone", true}}));
  EXPECT_EQ(run.ok("buffer.undo", {{"path", "a.md"}})["undone"], false);
  EXPECT_EQ(run.ok("buffer.redo", {{"path", "a.md"}})["redone"], true);
  EXPECT_EQ(run.ok("buffer.save", {{"path", "a.md"}}), (Value{{"changed", true}, {"path", "a.md"}}));
  EXPECT_EQ(run.ok("buffer.save", {{"path", "a.md"}})["changed"], false);
  EXPECT_EQ(run.ok("buffer.open", {{"path", "a.md"}})["dirty"], false);
  // The file changes behind the buffer's back, so the next save has to refuse with "conflict" and
  // leave the outside text in place.
  v.write("a.md", "outside");
  run.ok("buffer.edit", {{"path", "a.md"}, {"start", 0}, {"end", 0}, {"text", "x"}});
  EXPECT_EQ(run.failed("buffer.save", {{"path", "a.md"}}).code, "conflict");
  EXPECT_EQ(v.read("a.md"), "outside");
}

TEST(Commands, IndexPauseAndResumeReportAFinishedScan) {
  TempVault v;
  v.write("a.md", "x");
  auto s = v.open_read_only();
  Runner run(s);
  // The scan of the single note is already done, so there is nothing to pause: `paused` stays
  // false and both commands give the same reply.
  const Value expected{{"done", 1}, {"finished", true}, {"paused", false}, {"total", 1}};
  EXPECT_EQ(run.ok("index.pause", nullptr), expected);
  EXPECT_EQ(run.ok("index.resume"), expected);
}

namespace {

// A handler with the usual signature that throws where it should return an error, for the test
// below.
std::expected<json::Value, engine::error::CommandError> throws(Session&, const json::Value&) {
  throw std::runtime_error("boom");
}

}  // namespace

// An exception in a handler must not escape the registry. It becomes the error "panicked", leaves
// one line in the session log, and later commands still run.
TEST(Commands, AHandlerThatThrowsIsLoggedAndLeavesTheSessionUsable) {
  TempVault v;
  v.write("a.md", "x");
  auto s = v.open();
  Runner run(s);
  // Added to this runner's registry only, so the command total checked earlier is not affected.
  auto spec = engine::commands::Spec::make("test.throw", "Throw", "Throws", &engine::commands::always<Session>, throws);
  ASSERT_TRUE(run.registry.add(std::move(spec)).has_value());
  auto r = run.registry.run(s, "test.throw", nullptr);
  EXPECT_EQ(r.error().code(), "panicked");
  ASSERT_EQ(s.log.size(), 1u);
  EXPECT_EQ(s.log[0], "error: command `test.throw` panicked: boom");
  EXPECT_EQ(run.ok("note.read", {{"path", "a.md"}})["content"], "x");
}

TEST(Commands, NoteRenameMovesBookmarksByTheNormalisedPath) {
  TempVault v;
  v.write("old.md", "# H\n");
  // One bookmark points at the whole note and one at a heading in it; a rename has to move both.
  v.write(".vellumtide/bookmarks.json",
          R"([{"path": "old.md", "heading": null, "title": null}, {"path": "old.md", "heading": "H", "title": null}])");
  auto s = v.open();
  auto listed = s.bookmarks();
  ASSERT_TRUE(listed.has_value() && listed->size() == 2u);
  Runner run(s);
  // The bookmarks hold "old.md", so comparing them with the untrimmed argument would match nothing
  // and leave them pointing at a note that is gone.
  run.ok("note.rename", {{"from", "  old.md  "}, {"to", "new.md"}});
  auto after = s.bookmarks().value();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].path, "new.md");
  EXPECT_EQ(after[1].path, "new.md");

  // A rename that fails its checks leaves the bookmarks file alone.
  v.write("taken.md", "t");
  // Taken after the successful rename, so it holds the new paths that both failures below must
  // leave in place.
  const std::string before = v.read(".vellumtide/bookmarks.json");
  EXPECT_EQ(run.failed("note.rename", {{"from", "new.md"}, {"to", "taken.md"}}).code, "exists");
  EXPECT_EQ(v.read(".vellumtide/bookmarks.json"), before);
  // A move that fails after the bookmarks were saved puts them back.
  v.write("file.txt", "f");
  // file.txt is a plain file and cannot serve as a folder, so the checks pass and the move itself
  // fails. By then the bookmarks have been saved and have to be put back.
  EXPECT_EQ(run.failed("note.rename", {{"from", "new.md"}, {"to", "file.txt/n.md"}}).code, "vault_error");
  EXPECT_EQ(v.read(".vellumtide/bookmarks.json"), before);
  EXPECT_TRUE(v.exists("new.md"));
}

// Renaming a folder has to re-key each note below it in the live index and rewrite links that
// spell out the folder, such as the one in top.md.
TEST(Commands, NoteRenameOfAFolderMovesEveryNoteInTheIndexes) {
  TempVault v;
  v.write("dir/a.md", "[[b]]");
  v.write("dir/b.md", "b");
  v.write("top.md", "[[dir/a]]");
  auto s = v.open();
  Runner run(s);
  auto r = run.registry.run(s, "note.rename", Value{{"from", "dir"}, {"to", "moved"}});
  ASSERT_TRUE(r.has_value()) << r.error().message();
  std::vector<std::string_view> notes = s.index.notes();
  EXPECT_EQ(notes, (std::vector<std::string_view>{"moved/a.md", "moved/b.md", "top.md"}));
  EXPECT_EQ(v.read("top.md"), "[[moved/a]]");
  // A session opened now builds its indexes from the disk alone, so any entry the rename left
  // stale in the live session shows up as a difference.
  auto fresh = v.open_read_only();
  EXPECT_EQ(fixture::picture(fresh), fixture::picture(s));
}
