/*
 * Checks that creating, renaming and deleting folders keeps the disk, the session's index, open
 * buffers and bookmarks in step. Most tests write files, open the session and run a command, then
 * look at each of these places. The index is filled when the session opens, so files changed by
 * hand afterwards leave it out of date, and some tests use that to provoke a refusal. A few
 * helpers that map folder paths are called directly.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vault/folders.hpp"
#include "folders_fixture.hpp"

namespace {

using vt_test::VaultTest;
using J = json::Value;
namespace fs = std::filesystem;
namespace folders = engine::vault::folders;

class Folders : public VaultTest {};

TEST_F(Folders, PathChecks) {
  fs::create_directories(root / "real");
  // The link points to a folder inside the vault and is still refused, both as the target itself
  // and as a parent.
  fs::create_symlink(root / "real", root / "link");
  open();
  struct Case {
    std::string path;
    std::string code;
  };
  // Paths are not tidied up: a trailing, leading or doubled slash is an error. Reserved names are
  // matched without regard to case, and 4097 is one byte over the longest path.
  const Case cases[] = {
      {"Projects/", "invalid_path"}, {"/Projects", "invalid_path"}, {"a//b", "invalid_path"},
      {".", "invalid_path"},         {"..", "invalid_path"},        {"a/../b", "invalid_path"},
      {"a\\b", "invalid_path"},      {"", "invalid_path"},          {"link/inner", "invalid_path"},
      {"link", "invalid_path"},      {".Obsidian/x", "reserved"},   {".VELLUMTIDE", "reserved"},
      {std::string(4097, 'a'), "invalid_path"},
  };
  for (const auto& c : cases) {
    const auto e = fails("folder.create", {{"path", c.path}});
    EXPECT_EQ(e.code, c.code) << c.path;
    if (c.code == "invalid_path") {
      // The message repeats the path exactly as given, even when it is empty.
      EXPECT_EQ(e.message, fmt::format("invalid note path `{}`", c.path));
    }
  }
  // Builds a path of exactly 4096 bytes from short names. Each round adds 100 bytes, and after 40
  // rounds, at 4000, another would overshoot; the last name fills the remaining 96. One long name
  // would risk being refused for its own length instead.
  std::string longest;
  while (longest.size() + 100 <= 4096) longest += std::string(99, 'a') + "/";
  longest += std::string(4096 - longest.size(), 'b');
  ASSERT_EQ(longest.size(), 4096u);
  auto longest_ok = folders::folder_path(*session, longest);
  // It passes the length check (the platform may still refuse a path that long).
  EXPECT_TRUE(longest_ok || longest_ok.error().code() != "invalid_path");
  EXPECT_EQ(fails("folder.create", {{"path", ".obsidian"}}).message, "`.obsidian` is a reserved path");
}

TEST_F(Folders, CreateMakesEveryMissingFolderOnce) {
  write("file", "x");
  open();
  EXPECT_EQ(ok("folder.create", {{"path", "a/b/c"}}), (J{{"path", "a/b/c"}}));
  EXPECT_TRUE(fs::is_directory(root / "a/b/c"));
  // Creating a folder that is already there is an error and not a silent success, and a plain file
  // of that name blocks it too.
  EXPECT_EQ(fails("folder.create", {{"path", "a/b/c"}}).message, "a/b/c already exists");
  EXPECT_EQ(fails("folder.create", {{"path", "file"}}).message, "file already exists");
  // Folder paths are taken exactly as given.
  EXPECT_EQ(ok("folder.create", {{"path", " a"}}), (J{{"path", " a"}}));
  // The leading space makes this a different folder from the "a" created above.
  EXPECT_TRUE(fs::is_directory(root / " a"));
}

TEST_F(Folders, DeleteToTrashDropsBuffersAndIndexEntriesButKeepsBookmarks) {
  write("Old/a.md", "# A\n[[b]]\n");
  write("Old/sub/img.png", "png");
  write("Old/.hidden", "h");
  write("b.md", "links to [[Old/a]]\n");
  open();
  ok("bookmarks.add", {{"path", "Old/a.md"}});
  auto buffer = session->open_buffer("Old/a.md");
  ASSERT_TRUE(buffer.has_value());
  // Leaves an unsaved edit in a buffer below the folder. The deletion goes ahead all the same and
  // drops the buffer.
  ASSERT_TRUE((*buffer)->apply(0, 0, "unsaved ").has_value());

  EXPECT_EQ(fails("folder.delete", {{"path", "Missing"}}), engine::error::CommandError::make("not_found", "Missing"));
  // A path that names a file counts as a folder that isn't found.
  EXPECT_EQ(fails("folder.delete", {{"path", "b.md"}}).message, "b.md");
  EXPECT_EQ(ok("folder.delete", {{"path", "Old"}}), (J{{"deleted", true}, {"path", "Old"}}));
  EXPECT_FALSE(exists("Old"));
  EXPECT_EQ(session->buffer("Old/a.md"), nullptr);
  EXPECT_EQ(session->index.note("Old/a.md"), nullptr);
  // files() lists the files that are not notes, so it is empty once the picture has gone, although
  // b.md is still indexed.
  EXPECT_TRUE(session->index.files().empty());
  EXPECT_EQ(ok("search", {{"query", "links"}})["count"], 1);
  // The bookmark stays, even though its note is no longer at that path.
  EXPECT_EQ(ok("bookmarks.list", nullptr)["bookmarks"][0]["path"], "Old/a.md");
  // The whole folder, hidden files included, is in the trash.
  bool found = false;
  // Searches the trash at any depth, so the test depends only on the folder keeping its name and
  // content, not on how the trash arranges its entries.
  for (const auto& e : fs::recursive_directory_iterator(root / ".vellumtide/trash")) {
    if (e.path().filename() == ".hidden" && e.path().parent_path().filename() == "Old") found = true;
  }
  EXPECT_TRUE(found);
}

TEST_F(Folders, PermanentDeleteAndTheFileLimit) {
  engine::prefs::config::SessionConfig config;
  config.files.deleted_files = engine::prefs::files_config::DeletedFiles::Permanent;
  write("Gone/a.md", "x");
  fs::create_directories(root / "big");
  open(config);
  ok("folder.delete", {{"path", "Gone"}});
  EXPECT_FALSE(exists("Gone"));
  // With permanent deletion the trash folder isn't even created.
  EXPECT_FALSE(exists(".vellumtide/trash"));

  // The limit counts indexed files, not the disk.
  for (int i = 0; i < 64000; ++i) ASSERT_TRUE(session->index.add_file(fmt::format("big/f{:05}.png", i)));
  // Exactly 64000 files are accepted; the next one makes the folder too large. Nothing but an
  // empty folder exists on disk, which shows that the index is what gets counted.
  EXPECT_EQ(folders::folder_files(*session, "big")->size(), 64000u);
  ASSERT_TRUE(session->index.add_file("big/over.png"));
  const auto e = fails("folder.delete", {{"path", "big"}});
  EXPECT_EQ(e.message, "invalid note path `folder exceeds file limit`");
  // The limit is checked before anything is removed, so the folder is intact after the refusal.
  EXPECT_TRUE(fs::is_directory(root / "big"));
  // Removing one entry brings the count back to the limit, and the same deletion then succeeds.
  ASSERT_TRUE(session->index.remove_file("big/over.png"));
  ok("folder.delete", {{"path", "big"}});
  EXPECT_TRUE(session->index.files().empty());
}

TEST_F(Folders, FilesOfAFolderAreTheIndexedPathsBelowIt) {
  write("Notes/a.md", "x");
  write("Notes/sub/b.png", "x");
  write("Notes2/c.md", "x");
  write("Notes.md", "x");
  open();
  // Notes2/c.md and Notes.md share the leading letters but don't lie below "Notes/", so a plain
  // prefix test would wrongly include them.
  EXPECT_EQ(*folders::folder_files(*session, "Notes"), (std::vector<std::string>{"Notes/a.md", "Notes/sub/b.png"}));
  EXPECT_EQ(folders::moved_path("Old/sub/a.md", "Old", "New/Inner"), "New/Inner/sub/a.md");
  // Only a whole folder name counts as a match. The folder's own path isn't below itself either,
  // so the next line expects it unchanged.
  EXPECT_EQ(folders::moved_path("Older/a.md", "Old", "New"), "Older/a.md");
  EXPECT_EQ(folders::moved_path("Old", "Old", "New"), "Old");
}

// Every answer the indexes give about links, for comparing a live session
// with a freshly opened one.
J index_picture(const engine::vault::session::Session& s) {
  J out = J::object();
  for (std::string_view note : s.index.notes()) {
    J back = J::array();
    // The byte range is kept with the source, so a link recorded at a stale offset shows up as a
    // difference.
    for (const auto& l : s.index.backlinks(note)) back.push_back({l.source, l.range.start, l.range.end});
    // Notes without backlinks get an empty array, so the comparison also covers which notes exist.
    out[std::string(note)] = back;
  }
  J files = J::array();
  for (std::string_view f : s.index.files()) files.push_back(std::string(f));
  out["(files)"] = files;
  J unresolved = J::array();
  for (const auto& u : s.index.unresolved()) unresolved.push_back({u.source, u.target});
  out["(unresolved)"] = unresolved;
  return out;
}

TEST_F(Folders, RenameRewritesEveryInboundLinkAndKeepsTheIndexesConsistent) {
  write("Old/a.md", "# A\nsee [[Old/sub/b]] and [[c]]\n");
  write("Old/sub/b.md", "# B\n");
  write("Old/img.png", "png");
  write("c.md", "[[Old/a]] [[a]] [label](Old/a.md) ![[Old/img.png]] [[Old/a#A|alias]]\n"
                "[t](<Old/sub/b.md> \"Title\") [u](Old/a.md 'x')\n");
  write("d.md", "no links here\n");
  open();
  const J result = ok("folder.rename", {{"from", "Old"}, {"to", "New/Inner"}});
  // Rewritten notes are listed by their new paths. b.md moved too, but holds no links and so isn't
  // listed.
  EXPECT_EQ(result, (J{{"from", "Old"}, {"to", "New/Inner"}, {"rewritten", {"New/Inner/a.md", "c.md"}}}));
  // Only the path part of a link changes; heading, alias, label, title and angle brackets are
  // kept. [[a]] stays as it is, since the bare name still finds the moved note.
  EXPECT_EQ(read("c.md"),
            "[[New/Inner/a]] [[a]] [label](New/Inner/a.md) ![[New/Inner/img.png]] [[New/Inner/a#A|alias]]\n"
            "[t](<New/Inner/sub/b.md> \"Title\") [u](New/Inner/a.md 'x')\n");
  EXPECT_EQ(read("New/Inner/a.md"), "# A\nsee [[New/Inner/sub/b]] and [[c]]\n");
  EXPECT_FALSE(exists("Old"));
  EXPECT_EQ(read("d.md"), "no links here\n");
  EXPECT_EQ(session->index.note("Old/a.md"), nullptr);
  ASSERT_NE(session->index.note("New/Inner/sub/b.md"), nullptr);
  EXPECT_EQ(ok("search", {{"query", "path:New"}})["count"], 2);
  // Taken before the session is reopened. If updating the indexes in place gave a result other
  // than reading the vault afresh, the comparison below would fail.
  const J live = index_picture(*session);
  EXPECT_TRUE(live["(unresolved)"].empty()) << live.dump();
  open();
  EXPECT_EQ(index_picture(*session), live);
}

TEST_F(Folders, RenameCornerCases) {
  write("A/x.md", "x");
  write("B/y.md", "y");
  write("file.md", "f");
  open();
  EXPECT_EQ(ok("folder.rename", {{"from", "A"}, {"to", "A"}})["rewritten"], J::array());
  // Whether the folder exists is checked even when both names are equal, so the shortcut above
  // can't hide a missing folder.
  EXPECT_EQ(fails("folder.rename", {{"from", "Missing"}, {"to", "Missing"}}).message, "Missing");
  EXPECT_EQ(fails("folder.rename", {{"from", "file.md"}, {"to", "z"}}).message, "file.md");
  // A folder can't be moved into itself.
  EXPECT_EQ(fails("folder.rename", {{"from", "A"}, {"to", "A/B"}}).message, "invalid note path `A/B`");
  EXPECT_EQ(fails("folder.rename", {{"from", "A"}, {"to", "B"}}).message, "B already exists");
  // "AB" begins with "A" but isn't inside it, so this must pass where A/B failed.
  ok("folder.rename", {{"from", "A"}, {"to", "AB"}});
  // The missing parents X and X/Y are created on the way.
  ok("folder.rename", {{"from", "AB"}, {"to", "X/Y/B"}});
  EXPECT_TRUE(exists("X/Y/B/x.md"));
  ASSERT_NE(session->index.note("X/Y/B/x.md"), nullptr);
  // A folder handed to the note rename goes through the folder rename.
  ok("note.rename", {{"from", "X"}, {"to", "Z"}});
  // Both the disk and the index must follow the move, with no entry left at the old path.
  EXPECT_TRUE(exists("Z/Y/B/x.md"));
  EXPECT_NE(session->index.note("Z/Y/B/x.md"), nullptr);
  EXPECT_EQ(session->index.note("X/Y/B/x.md"), nullptr);
}

TEST_F(Folders, WithoutLinkUpdatesBookmarksAndBuffersStillMove) {
  write("Old/a.md", "# Intro\n");
  write("c.md", "[[Old/a]]\n");
  open();
  ok("bookmarks.add", {{"path", "Old/a.md"}});
  ok("bookmarks.add", {{"path", "Old/a.md"}, {"heading", "Intro"}});
  ok("bookmarks.add", {{"path", "c.md"}});
  auto buffer = session->open_buffer("Old/a.md");
  ASSERT_TRUE(buffer.has_value());
  ASSERT_TRUE((*buffer)->apply(0, 0, "edited ").has_value());
  const J result = ok("folder.rename", {{"from", "Old"}, {"to", "New"}, {"update_links", false}});
  EXPECT_EQ(result["rewritten"], J::array());
  // The link text stays as it was and still names the old folder; only link rewriting is switched
  // off.
  EXPECT_EQ(read("c.md"), "[[Old/a]]\n");
  const J marks = ok("bookmarks.list", nullptr)["bookmarks"];
  EXPECT_EQ(marks[0], (J{{"path", "New/a.md"}, {"heading", nullptr}, {"title", nullptr}}));
  EXPECT_EQ(marks[1], (J{{"path", "New/a.md"}, {"heading", "Intro"}, {"title", nullptr}}));
  EXPECT_EQ(marks[2]["path"], "c.md");
  // The buffer is looked up again under its new path instead of through the earlier pointer.
  const auto* moved = session->buffer("New/a.md");
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->path, "New/a.md");
  // The unsaved edit and its undo step travel with the buffer.
  EXPECT_EQ(moved->text, "edited # Intro\n");
  EXPECT_EQ(moved->undo_steps.size(), 1u);
  EXPECT_EQ(session->buffer("Old/a.md"), nullptr);
}

TEST_F(Folders, RefusalsChangeNothing) {
  write("Old/a.md", "# A\n");
  write("New2/a.md", "other\n");
  write("c.md", "[[Old/a]]\n");
  open();
  ok("bookmarks.add", {{"path", "Old/a.md"}});
  ok("bookmarks.add", {{"path", "New2/a.md"}});
  const std::string marks = read(".vellumtide/bookmarks.json");

  // The bookmark of New2/a.md survives its folder being removed by hand.
  fs::remove_all(root / "New2");
  // Moving the bookmark of Old/a.md to New2/a.md would give two bookmarks the same target. The
  // folder had to be removed first, or the rename would have stopped at "already exists".
  EXPECT_EQ(fails("folder.rename", {{"from", "Old"}, {"to", "New2"}}).message,
            "settings: rename would duplicate a bookmark target");

  // A buffer with unsaved edits at a new path is never thrown away.
  write("New3/a.md", "three\n");
  // Reopened so that the session knows New3/a.md before it is edited and then removed by hand.
  open();
  auto buffer = session->open_buffer("New3/a.md");
  ASSERT_TRUE(buffer.has_value());
  ASSERT_TRUE((*buffer)->apply(0, 0, "mine ").has_value());
  fs::remove_all(root / "New3");
  EXPECT_EQ(fails("folder.rename", {{"from", "Old"}, {"to", "New3"}}).message, "`New3/a.md` has unsaved changes");

  // A link that no longer matches its note's text stops the plan.
  write("c.md", "changed by hand\n");
  // The session wasn't reopened, so the index still holds the old position of [[Old/a]] in c.md.
  // Replacing those bytes would damage the new text.
  EXPECT_EQ(fails("folder.rename", {{"from", "Old"}, {"to", "Fresh"}}).message, "invalid byte range: c.md");

  // After three refusals at different stages, the folder, the bookmark file and the index must all
  // be as they were before.
  EXPECT_TRUE(exists("Old/a.md"));
  EXPECT_FALSE(exists("Fresh"));
  EXPECT_EQ(read(".vellumtide/bookmarks.json"), marks);
  EXPECT_NE(session->index.note("Old/a.md"), nullptr);
}

TEST_F(Folders, TooManyInboundLinksStopsThePlan) {
  std::string many;
  // Each link line is 10 bytes long, and the number of links is one past 100000.
  many.reserve(100001 * 10);
  for (int i = 0; i < 100001; ++i) many += "[[Old/a]]\n";
  write("Old/a.md", "x");
  write("hub.md", many);
  open();
  const auto e = fails("folder.rename", {{"from", "Old"}, {"to", "New"}});
  // The list that normally names notes carries the reason here, so a caller can't take each entry
  // for a path.
  EXPECT_EQ(e, engine::error::CommandError::make("rename_incomplete",
                                                 "rename aborted, [\"too many inbound links\"] could not be rewritten"));
  EXPECT_TRUE(exists("Old/a.md"));
}

TEST_F(Folders, ReadOnlySessionRefusesFolderCommands) {
  fs::create_directories(root / "A");
  open_read_only();
  // B doesn't exist, yet the delete reports "disabled" and not a missing folder, so the session's
  // mode is checked first.
  for (const char* id : {"folder.create", "folder.delete"}) {
    auto r = run(id, {{"path", "B"}});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code(), "disabled");
  }
  // Called directly, without the registry, the function refuses by itself and with a different
  // code.
  EXPECT_EQ(folders::create_folder(*session, "B").error().code(), "read_only");
}

}  // namespace
