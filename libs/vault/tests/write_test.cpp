/*
 * Checks the operations that change a vault: saving, private state files, folders, renaming, the
 * trash and deletion. Each test runs an operation and then looks at the disk directly, since a
 * refusal must also leave files untouched. save and write_private return a flag that is true when
 * the content was already the same and nothing was written. Errors are told apart by kind for
 * refusals and by operation for failed system calls.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "trash.hpp"
#include "vault_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using vault::ErrorKind;

using Write = VaultTest;

struct timespec mtime_of(const fs::path& p) {
  struct stat st;
  ::stat(p.c_str(), &st);
  return st.st_mtim;
}

TEST_F(Write, SavingTheSameBytesWritesNothing) {
  auto path = *v->resolve("notes/deep/er/a.md");
  ASSERT_FALSE(*v->save(path, "first"));
  EXPECT_EQ(scratch::read(path), "first");
  const auto before = mtime_of(path);
  // The pause makes sure that a second write would get a visibly different modification time.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));

  EXPECT_TRUE(*v->save(path, "first"));
  const auto after = mtime_of(path);
  EXPECT_EQ(before.tv_sec, after.tv_sec);
  EXPECT_EQ(before.tv_nsec, after.tv_nsec);

  // The new text has the same length as the old one, so comparing sizes alone would miss the
  // change.
  EXPECT_FALSE(*v->save(path, "other"));
  EXPECT_EQ(scratch::read(path), "other");
  EXPECT_FALSE(*v->save(path, "longer text"));
  EXPECT_EQ(scratch::read(path), "longer text");
}

TEST_F(Write, SaveRefusesATargetThatLinksOutOfTheVault) {
  fs::create_directories(dir / "outside");
  scratch::write(dir / "outside/victim.md", "safe");
  link(dir / "outside/victim.md", "to-file.md");
  // The target of this link doesn't exist, so a save that followed it would create a file outside
  // the vault.
  link(dir / "outside/new.md", "to-new.md");
  for (const char* name : {"to-file.md", "to-new.md"}) {
    // save gets a joined path here, not one from resolve, so it has to find out for itself where
    // the links lead.
    auto r = v->save(root / name, "overwritten");
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().kind, ErrorKind::Outside);
  }
  EXPECT_EQ(scratch::read(dir / "outside/victim.md"), "safe");
  EXPECT_FALSE(fs::exists(dir / "outside/new.md"));
  EXPECT_EQ(v->save(dir / "elsewhere.md", "x").error().kind, ErrorKind::Outside);
  EXPECT_EQ(v->save(root, "x").error().kind, ErrorKind::Outside);
  // A linked folder on the way counts as much as a linked file, and so do
  // `..` components, whether or not the folders below exist.
  link(dir / "outside", "linked/out");
  // The three names cover a file that exists behind the link, a new file in that folder, and a new
  // file in a folder that is missing too.
  for (const char* name : {"linked/out/victim.md", "linked/out/new.md", "linked/out/deeper/new.md"}) {
    auto r = v->save(root / name, "overwritten");
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().kind, ErrorKind::Outside) << name;
  }
  // Both climb two levels from a folder directly under the root and so end at escape.md beside the
  // vault.
  for (const char* name : {"linked/../../escape.md", "missing/../../escape.md"}) {
    auto r = v->save(root / name, "x");
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().kind, ErrorKind::Outside) << name;
  }
  EXPECT_EQ(scratch::read(dir / "outside/victim.md"), "safe");
  EXPECT_FALSE(fs::exists(dir / "outside/new.md"));
  EXPECT_FALSE(fs::exists(dir / "escape.md"));

  file("inside.md", "old");
  link("inside.md", "to-inside.md");
  // A link that stays inside is followed: the new text lands in inside.md.
  ASSERT_TRUE(v->save(root / "to-inside.md", "new"));
  EXPECT_EQ(scratch::read(root / "inside.md"), "new");
}

TEST_F(Write, PrivateStateFilesGoUnderTheStateFolderButNeverTheOtherApplications) {
  EXPECT_FALSE(*v->write_private(".vellumtide/bookmarks.json", "[]"));
  EXPECT_EQ(scratch::read(root / ".vellumtide/bookmarks.json"), "[]");
  EXPECT_TRUE(*v->write_private(".vellumtide/bookmarks.json", "[]"));

  fs::create_directories(root / ".obsidian");
  link(".obsidian", "other");
  // The second path reaches the same folder through a link, so checking the written name alone
  // would not be enough.
  for (const char* p : {".obsidian/types.json", "other/types.json"}) {
    auto r = v->write_private(p, "{}");
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error().kind, ErrorKind::Reserved);
  }
  EXPECT_FALSE(fs::exists(root / ".obsidian/types.json"));
  EXPECT_EQ(v->write_private("../x", "{}").error().kind, ErrorKind::Outside);
}

TEST_F(Write, PrivateCopiesAddToTheFileAndTellASourceThatCannotBeRead) {
  file(".vellumtide/chat/a.jsonl", "one\n");
  auto from = v->open_file(".vellumtide/chat/a.jsonl");
  ASSERT_TRUE(from);
  // Source and destination are the same file here: its old content is copied from the open file
  // and the new line follows it.
  ASSERT_TRUE(v->write_private_copy(".vellumtide/chat/a.jsonl", *from, "two\n"));
  EXPECT_EQ(scratch::read(root / ".vellumtide/chat/a.jsonl"), "one\ntwo\n");

  fs::create_directories(root / ".obsidian");
  auto reserved = v->write_private_copy(".obsidian/a.jsonl", *from, "x");
  ASSERT_FALSE(reserved);
  // The error comes in two parts: the cause, and a flag that says whether reading the source was
  // what failed.
  EXPECT_EQ(reserved.error().error.kind, ErrorKind::Reserved);
  EXPECT_FALSE(reserved.error().reading);

  // A source found unreadable only as it is copied replaces nothing.
  fs::create_directories(root / "notes");
  // Opening a folder read-only succeeds, and just the later read fails with EISDIR. That places
  // the failure in the middle of the copy.
  const vault::OpenFile folder{quarn_atomic::File(::open((root / "notes").c_str(), O_RDONLY | O_CLOEXEC)), 4,
                               root / "notes"};
  auto unread = v->write_private_copy(".vellumtide/chat/a.jsonl", folder, "x");
  ASSERT_FALSE(unread);
  EXPECT_TRUE(unread.error().reading);
  EXPECT_EQ(unread.error().error.message(),
            fmt::format("cannot read {}: Is a directory (os error 21)", (root / "notes").string()));
  EXPECT_EQ(scratch::read(root / ".vellumtide/chat/a.jsonl"), "one\ntwo\n");
  EXPECT_FALSE(fs::exists(root / ".obsidian/a.jsonl"));
}

TEST_F(Write, CreateDirAcceptsAnExistingFolder) {
  ASSERT_TRUE(v->create_dir("a/b/c"));
  EXPECT_TRUE(fs::is_directory(root / "a/b/c"));
  ASSERT_TRUE(v->create_dir("a/b"));
  file("f.md");
  // A parent that is a regular file is an error, unlike a folder that already exists.
  auto onto_file = v->create_dir("f.md/sub");
  ASSERT_FALSE(onto_file);
  EXPECT_EQ(onto_file.error().operation, "create the folder");
}

TEST_F(Write, RenameNeverReplacesAnotherFile) {
  file("a.md", "A");
  file("b.md", "B");
  auto r = v->rename("a.md", "b.md");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Exists);
  EXPECT_EQ(r.error().message(), "\"b.md\" already exists");
  EXPECT_EQ(scratch::read(root / "a.md"), "A");
  EXPECT_EQ(scratch::read(root / "b.md"), "B");

  // A link at the destination is another file too, even when it points at
  // the source.
  link("a.md", "l.md");
  EXPECT_EQ(v->rename("a.md", "l.md").error().kind, ErrorKind::Exists);
  EXPECT_TRUE(fs::is_symlink(root / "l.md"));

  // Renaming a file to its own name succeeds, although the destination exists.
  ASSERT_TRUE(v->rename("a.md", "a.md"));
  EXPECT_EQ(scratch::read(root / "a.md"), "A");

  // Missing folders on the way to the new name are created.
  ASSERT_TRUE(v->rename("a.md", "new/place/c.md"));
  EXPECT_FALSE(fs::exists(root / "a.md"));
  EXPECT_EQ(scratch::read(root / "new/place/c.md"), "A");

  auto missing = v->rename("gone.md", "d.md");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().operation, "rename");
  EXPECT_EQ(missing.error().os_code(), ENOENT);
  // The source is fine here, so it is the destination that gets the rename refused.
  EXPECT_EQ(v->rename("b.md", ".vellumtide/b.md").error().kind, ErrorKind::Reserved);
}

TEST_F(Write, DeletedItemsGoToTheTrashUnderTheirName) {
  file("a.md", "first");
  auto first = v->delete_to_trash("a.md");
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_FALSE(fs::exists(root / "a.md"));
  EXPECT_EQ(first->filename(), "a.md");
  // Each deleted item sits in a folder of its own below the trash, which lets it keep its name.
  EXPECT_EQ(first->parent_path().parent_path(), root / ".vellumtide/trash");
  EXPECT_EQ(scratch::read(*first), "first");

  file("folder/inner/.hidden.md", "h");
  auto folder = v->delete_to_trash("folder");
  ASSERT_TRUE(folder);
  EXPECT_EQ(scratch::read(*folder / "inner/.hidden.md"), "h");

  auto missing = v->delete_to_trash("missing.md");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().operation, "move to the trash");
  EXPECT_EQ(missing.error().os_code(), ENOENT);
}

TEST_F(Write, TrashNamesTakeTheFirstFreeSuffix) {
  const fs::path trash = dir / "trash";
  fs::create_directories(trash);
  file("a.md", "1");
  scratch::write(trash / "a.md", "taken");
  // The link points nowhere, so a check that follows links would call this name free. It has to
  // count as taken, which makes ".2" the first free one.
  fs::create_symlink("nowhere", trash / "a.md.1");
  auto moved = vault::detail::move_into_trash(root / "a.md", trash, "a.md");
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, trash / "a.md.2");

  // With the plain name and ".1" and ".2" in use, filling ".3" to ".1000" exhausts the names that
  // are tried. The file must then stay where it was.
  for (int i = 3; i <= 1000; ++i) scratch::write(trash / fmt::format("a.md.{}", i), "");
  file("a.md", "2");
  auto full = vault::detail::move_into_trash(root / "a.md", trash, "a.md");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message(), "no free name left in the trash");
  EXPECT_EQ(scratch::read(root / "a.md"), "2");
}

TEST_F(Write, DeletingThroughALinkActsOnTheTarget) {
  file("target.md", "t");
  link("target.md", "alias.md");
  auto trashed = v->delete_to_trash("alias.md");
  ASSERT_TRUE(trashed);
  // The item in the trash bears the target's name, not the link's.
  EXPECT_EQ(trashed->filename(), "target.md");
  EXPECT_FALSE(fs::exists(root / "target.md"));

  file("t2.md", "t");
  link("t2.md", "alias2.md");
  ASSERT_TRUE(v->delete_permanently("alias2.md"));
  EXPECT_FALSE(fs::exists(root / "t2.md"));
}

TEST_F(Write, DeletePermanentlyRemovesFilesAndWholeFolders) {
  file("d/e/f.md");
  ASSERT_TRUE(v->delete_permanently("d"));
  EXPECT_FALSE(fs::exists(root / "d"));
  auto missing = v->delete_permanently("nothing.md");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), fmt::format("cannot delete {}: No such file or directory (os error 2)",
                                                   (root / "nothing.md").string()));
  // Neither the vault itself nor its state can be deleted through a link.
  link(".", "self");
  link(".vellumtide", "state");
  // Following the link leads to the root, so carrying this out would delete the whole vault.
  EXPECT_EQ(v->delete_permanently("self").error().kind, ErrorKind::Reserved);
  EXPECT_EQ(v->delete_to_trash("state").error().kind, ErrorKind::Reserved);
  EXPECT_TRUE(fs::exists(root / ".vellumtide/lock"));
}

TEST_F(Write, EveryChangeOnAReadOnlyVaultIsRefusedBeforeThePathIsLookedAt) {
  file("a.md");
  auto ro_opened = vault::Vault::open_read_only(root);
  ASSERT_TRUE(ro_opened);
  vault::Vault& ro = *ro_opened;
  // On a writable vault this path would be refused as outside. Getting the read-only message
  // instead shows that the mode is checked first.
  const std::string bad = "../outside";
  std::vector<vault::Error> refusals;
  refusals.push_back(ro.write_private(bad, "x").error());
  // Opening a file to read is allowed on a read-only vault, and the copy below needs a valid
  // source so that the mode is the reason for its refusal.
  auto source = ro.open_file("a.md");
  ASSERT_TRUE(source);
  refusals.push_back(ro.write_private_copy(bad, *source, "x").error().error);
  refusals.push_back(ro.create_dir(bad).error());
  refusals.push_back(ro.rename(bad, "a.md").error());
  refusals.push_back(ro.delete_to_trash(bad).error());
  refusals.push_back(ro.delete_permanently(bad).error());
  for (const auto& e : refusals) EXPECT_EQ(e.message(), "the vault is open read-only");
  EXPECT_TRUE(fs::exists(root / "a.md"));
}

}  // namespace

namespace {

TEST_F(Write, SaveNewOnlyEverCreates) {
  auto path = *v->resolve("exports/board.svg");
  ASSERT_TRUE(v->save_new(path, "<svg/>")) << "creates missing folders";
  EXPECT_EQ(scratch::read(path), "<svg/>");

  // Unlike save, a second call is refused even though the path is a perfectly good one, and the
  // first content stays.
  auto again = v->save_new(path, "<svg>other</svg>");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, ErrorKind::Exists);
  EXPECT_EQ(scratch::read(path), "<svg/>");

  // A dangling link counts as something there; nothing is written through it.
  link(dir / "nowhere.svg", "dangling.svg");
  auto through = v->save_new(root / "dangling.svg", "x");
  ASSERT_FALSE(through);
  EXPECT_FALSE(fs::exists(dir / "nowhere.svg"));

  // No temporary file is left behind either way.
  for (const auto& entry : fs::directory_iterator(root / "exports")) {
    // The folder has seen one successful and one refused save, so any leftover from either would
    // appear here.
    EXPECT_EQ(entry.path().filename(), "board.svg");
  }
  EXPECT_EQ(v->save_new(dir / "outside.svg", "x").error().kind, ErrorKind::Outside);
}

}  // namespace
