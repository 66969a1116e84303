/*
 * Drives a session's note operations (read, write, create, delete, replace, extract, merge) and
 * its open buffers against real files in a temporary vault. The usual pattern is to write files,
 * open the session so that they are indexed, run an operation, and then compare its result with
 * the disk, the index or the buffer. The order matters: a file written after opening is unknown to
 * the index. While a buffer is open, edits gather in it and reach the file when it is saved, and a
 * save is refused if the file changed in between.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "engine/size.hpp"
#include "vault_fixture.hpp"

using fixture::TempVault;

TEST(NoteOps, PathsAreTrimmedAndEndingsCaseFree) {
  TempVault v;
  v.write("a.md", "hello");
  // Needs a file system that tells case apart; otherwise this write would land in `a.md` and the
  // two reads below could not differ.
  v.write("A.MD", "upper");
  auto s = v.open();
  EXPECT_EQ(s.read_note("  a.md \t").value(), "hello");
  EXPECT_EQ(s.read_note("A.MD").value(), "upper");
  EXPECT_TRUE(s.write_note(" a.md ", "changed").value());
  EXPECT_EQ(v.read("a.md"), "changed");
  ASSERT_TRUE(s.delete_note(" a.md ").has_value());
  EXPECT_FALSE(v.exists("a.md"));
  // The deleted note leaves the index together with the file, without a rescan.
  EXPECT_EQ(s.index.notes(), std::vector<std::string_view>{"A.MD"});
  // Deleting a path the index only knows in another case leaves that note.
  EXPECT_EQ(s.delete_note("a.md").error().code(), "not_found");
  EXPECT_EQ(s.index.notes(), std::vector<std::string_view>{"A.MD"});
}

TEST(NoteOps, Failures) {
  TempVault v;
  v.write("a.md", "x");
  // A folder that bears a note's name, used below to show that create refuses any existing entry
  // and not just files.
  std::filesystem::create_directories(v.root() / "folder.md");
  auto s = v.open();
  struct Case {
    std::function<std::expected<void, engine::error::Error>()> run;
    const char* code;
    const char* message;
  };
  // The operations return different value types. Dropping the value and keeping the error lets
  // them share the one signature that Case::run stores.
  auto as_void = [](auto r) -> std::expected<void, engine::error::Error> {
    if (!r) return std::unexpected(r.error());
    return {};
  };
  // `invalid note path` puts its reason in backticks, so a reason that itself begins with a quoted
  // path shows two in a row. The note `a.md` holds one byte: 1..0 is reversed and 0..2 runs past
  // the end. The merge row passes a padded path, which shows that source and target are compared
  // after trimming.
  const Case cases[] = {
      {[&] { return as_void(s.read_note("a.txt")); }, "invalid_path",
       "invalid note path ``a.txt` is not a note: it must end in `.md``"},
      {[&] { return as_void(s.read_note("missing.md")); }, "not_found", "`missing.md` does not exist"},
      {[&] { return as_void(s.read_note("../out.md")); }, "invalid_path", "invalid note path `../out.md`"},
      {[&] { return as_void(s.file_path("   ")); }, "invalid_path", "invalid note path `the path is empty`"},
      {[&] { return as_void(s.write_note(".vellumtide/x.md", "x")); }, "reserved", "`.vellumtide/x.md` is a reserved path"},
      {[&] { return s.create_note("a.md", "y"); }, "exists", "a.md already exists"},
      {[&] { return s.create_note("folder.md", "y"); }, "exists", "folder.md already exists"},
      {[&] { return s.delete_note("gone.md"); }, "not_found", "`gone.md` does not exist"},
      {[&] { return s.replace_in_note("a.md", 1, 0, "z"); }, "invalid_path",
       "invalid byte range: 1..0 is not a range of `a.md`"},
      {[&] { return s.replace_in_note("a.md", 0, 2, "z"); }, "invalid_path",
       "invalid byte range: 0..2 is not a range of `a.md`"},
      {[&] { return s.merge_into_note("a.md", " a.md "); }, "invalid_path",
       "invalid note path ``a.md` cannot be merged into itself`"},
  };
  for (const auto& c : cases) {
    auto r = c.run();
    ASSERT_FALSE(r.has_value()) << c.message;
    EXPECT_EQ(r.error().code(), c.code) << c.message;
    EXPECT_EQ(r.error().message(), c.message);
  }
  // None of the refused calls may have altered the note that several of them name.
  EXPECT_EQ(v.read("a.md"), "x");
}

TEST(NoteOps, ReadOnlySessionRefusesBeforeWritingButReportsExistingFirst) {
  TempVault v;
  v.write("a.md", "x");
  auto s = v.open_read_only();
  EXPECT_EQ(s.write_note("a.md", "y").error().code(), "read_only");
  // The existence check runs before the read-only check, so a taken path says `exists` and a free
  // one, such as `b.md`, says `read_only`.
  EXPECT_EQ(s.create_note("a.md", "y").error().code(), "exists");
  EXPECT_EQ(s.create_note("b.md", "y").error().code(), "read_only");
  EXPECT_EQ(v.read("a.md"), "x");
  EXPECT_FALSE(v.exists("b.md"));
}

TEST(NoteOps, PathsTheIndexRefusesAreNeverWritten) {
  TempVault v;
  auto s = v.open();
  // The path ends in `.md` and stays inside the vault, so what the index objects to is the dot
  // folder. The refusal must leave no file, or the disk would hold a note that the index does not
  // accept.
  auto r = s.create_note("notes/.hidden/a.md", "x");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code(), "index_error");
  EXPECT_FALSE(v.exists("notes/.hidden/a.md"));
}

TEST(NoteOps, WritesAreHeldToTheNoteLimit) {
  TempVault v;
  v.write("a.md", "kept");
  auto s = v.open();
  // The limit is 64 * 1024 * 1024 = 67108864 bytes, so one byte more is the smallest text that is
  // refused.
  std::string text(engine::size::kMaxNoteBytes + 1, 'a');
  auto r = s.write_note("a.md", text);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code(), "too_large");
  EXPECT_EQ(r.error().message(), "note `a.md` would be 67108865 bytes, over the 67108864 byte limit");
  EXPECT_EQ(v.read("a.md"), "kept");
}

TEST(NoteOps, WriteOfTheSameTextWritesNothingButReindexes) {
  TempVault v;
  v.write("a.md", "#old");
  auto s = v.open();
  EXPECT_TRUE(s.write_note("a.md", "#tag").value());
  // A save that puts a new file in place of the old one would change the inode number, so equal
  // numbers mean that the second call did not replace the file. The write's own result says the
  // same: true when the text changed, false when it did not.
  struct stat before {};
  ::stat((v.root() / "a.md").c_str(), &before);
  EXPECT_FALSE(s.write_note("a.md", "#tag").value());
  struct stat after {};
  ::stat((v.root() / "a.md").c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);
  // The index follows the written text; the tag found at opening, `old`, is gone.
  EXPECT_EQ(s.index.note("a.md")->tags, std::vector<std::string>{"tag"});
}

TEST(NoteOps, DeleteDropsDirtyBuffersAndPlainFiles) {
  TempVault v;
  v.write("a.md", "x");
  auto s = v.open();
  // Makes the buffer dirty, to show that unsaved edits do not hold up a delete.
  ASSERT_TRUE(s.open_buffer("a.md").value()->apply(0, 0, "edit").has_value());
  ASSERT_TRUE(s.delete_note("a.md").has_value());
  EXPECT_EQ(s.buffer("a.md"), nullptr);
  v.write("never.bin", "raw");  // not indexed: written after opening
  // Delete takes a path without the `.md` ending, which read_note turns down as `invalid_path`.
  EXPECT_TRUE(s.delete_note("never.bin").has_value());
  EXPECT_FALSE(v.exists("never.bin"));
}

TEST(NoteOps, ReplaceGoesThroughAnOpenBuffer) {
  TempVault v;
  v.write("a.md", "hello");
  auto s = v.open();
  ASSERT_TRUE(s.open_buffer("a.md").has_value());
  ASSERT_TRUE(s.replace_in_note("a.md", 0, 5, "bye").has_value());
  // The replacement changed the buffer and left the file as it was. current_text then prefers the
  // buffer, so callers see the unsaved text.
  EXPECT_EQ(s.buffer("a.md")->text, "bye");
  EXPECT_EQ(v.read("a.md"), "hello");
  EXPECT_EQ(s.current_text("a.md").value(), "bye");
}

TEST(NoteOps, Extract) {
  TempVault v;
  v.write("src.md", "keep\nmove me\n");
  v.write("blank.md", "a   \n  b");
  v.write("hello.md", "Hello  and more");
  v.write("taken.md", "t");
  auto s = v.open();
  // `keep` and its newline fill bytes 0 to 4, so 5..13 is `move me` with its newline. The new note
  // ends in a newline, and the source still has one after the link, so the line structure
  // survives.
  auto r = s.extract_to_note("src.md", 5, 13, "moved.md");
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->path, "moved.md");
  EXPECT_EQ(r->link, "[[moved]]");
  EXPECT_EQ(v.read("src.md"), "keep\n[[moved]]\n");
  EXPECT_EQ(v.read("moved.md"), "move me\n");
  EXPECT_EQ(s.index.backlinks("moved.md").size(), 1u);

  // Bytes 1..6 are three spaces, a newline and a space. A range of nothing but white space is not
  // a passage, and the refusal comes without creating the target.
  auto blank = s.extract_to_note("blank.md", 1, 6, "x.md");
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(blank.error().message(), "invalid byte range: 1..6 is not a passage of `blank.md`");
  EXPECT_FALSE(v.exists("x.md"));

  // Bytes 0..7 are `Hello` and two spaces. The spaces end up in neither note: the new one gets
  // `Hello` and a newline, and the link stands directly before `and`.
  ASSERT_TRUE(s.extract_to_note("hello.md", 0, 7, "h.md").has_value());
  EXPECT_EQ(v.read("h.md"), "Hello\n");
  EXPECT_EQ(v.read("hello.md"), "[[h]]and more");

  // A taken target must be noticed before the source is cut, or the passage would be replaced by a
  // link to a note that does not hold it.
  EXPECT_EQ(s.extract_to_note("src.md", 0, 4, "taken.md").error().code(), "exists");
  EXPECT_EQ(v.read("src.md"), "keep\n[[moved]]\n");
}

TEST(NoteOps, MergeSeparators) {
  struct Case {
    const char* target;
    const char* expected;
  };
  // The merged text is set off by one blank line, adding just the newlines that are lacking: one
  // after `one`, none after `two`, two after `none`. An empty target gets no separator, so the
  // result does not start with blank lines.
  const Case cases[] = {
      {"one\n", "one\n\nsrc"}, {"two\n\n", "two\n\nsrc"}, {"", "src"}, {"none", "none\n\nsrc"}};
  for (const auto& c : cases) {
    TempVault v;
    v.write("from.md", "src");
    v.write("into.md", c.target);
    auto s = v.open();
    ASSERT_TRUE(s.merge_into_note("from.md", "into.md").has_value());
    EXPECT_EQ(v.read("into.md"), c.expected);
    EXPECT_FALSE(v.exists("from.md"));
    // A merge moves the note: its source disappears from the disk and from the index.
    EXPECT_EQ(s.index.note("from.md"), nullptr);
  }
}

TEST(BufferSave, RefusesWhenTheNoteChangedOnDisk) {
  TempVault v;
  v.write("a.md", "start");
  auto s = v.open();
  auto b = s.open_buffer(" a.md ").value();
  EXPECT_EQ(b->path, "a.md");
  // A buffer without edits has nothing to save, so the result is false and not an error.
  EXPECT_FALSE(s.save_buffer("a.md").value());
  ASSERT_TRUE(b->apply(5, 5, " edited").has_value());
  EXPECT_TRUE(s.save_buffer("a.md").value());
  EXPECT_FALSE(s.buffer("a.md")->is_dirty());
  EXPECT_EQ(v.read("a.md"), "start edited");

  ASSERT_TRUE(s.buffer_mut("a.md").value()->apply(0, 0, "mine ").has_value());
  // Stands for another program writing the file after the buffer's last save. Saving now would
  // overwrite that text unseen.
  v.write("a.md", "theirs");
  auto r = s.save_buffer("a.md");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code(), "conflict");
  EXPECT_EQ(r.error().message(), "`a.md` changed on disk since it was opened");
  EXPECT_EQ(v.read("a.md"), "theirs");
  // The refused save keeps the buffer dirty, so the user's edit is still there to be resolved.
  EXPECT_TRUE(s.buffer("a.md")->is_dirty());

  std::filesystem::remove(v.root() / "a.md");
  // A file that has vanished counts as changed too; saving must not bring back a note that was
  // deleted elsewhere.
  EXPECT_EQ(s.save_buffer("a.md").error().code(), "conflict");
  EXPECT_FALSE(v.exists("a.md"));
}

TEST(BufferLookup, TrimsButComparesExactly) {
  TempVault v;
  v.write("a.md", "x");
  auto s = v.open();
  ASSERT_TRUE(s.open_buffer("a.md").has_value());
  EXPECT_TRUE(s.buffer_mut(" a.md ").has_value());
  auto r = s.buffer_mut("A.md");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code(), "not_found");
  EXPECT_EQ(r.error().message(), "no open buffer for `A.md`");
  // The lookup does not add a missing `.md`.
  EXPECT_FALSE(s.buffer_mut("a").has_value());
}

TEST(BufferOpen, IndexesAStillQueuedNoteFirst) {
  TempVault v;
  v.write("a.md", "#t");
  // Built directly from the vault, which leaves `a.md` waiting in the scan queue instead of
  // already indexed.
  auto s = engine::vault::session::Session::with_vault(*vault::Vault::open(v.root()), {});
  ASSERT_EQ(s.scan.queue.size(), 1u);
  ASSERT_TRUE(s.open_buffer("a.md").has_value());
  // Opening takes the note off the queue and counts it as done, so the scan does not have it left
  // to process and its progress stays right.
  EXPECT_TRUE(s.scan.queue.empty());
  EXPECT_EQ(s.scan.done, 1u);
  EXPECT_NE(s.index.note("a.md"), nullptr);
}
