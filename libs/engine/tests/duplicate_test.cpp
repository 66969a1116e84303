/*
 * Tests how the name of a copy is formed and how the duplicate command uses it. The naming
 * function is checked alone first; the other tests then write files, open a session and run the
 * command. They check that the copy comes from the disk, takes the first free name and reaches the
 * indexes, and that a refused request writes nothing.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "vault/duplicate.hpp"
#include "folders_fixture.hpp"

namespace {

using vt_test::VaultTest;
using J = json::Value;
namespace fs = std::filesystem;
using engine::vault::duplicate::copy_name;

TEST(CopyName, TheExtensionIsCutInTheFileNameOnly) {
  struct Case {
    std::string source;
    std::size_t n;
    std::string copy;
  };
  // The first copy has no number; counting starts at 2. Only the last dot of the file name starts
  // an extension, and a leading dot does not, so ".env" is copied whole. A path with no dot at all
  // gets ".md", but "archive.2/readme" has one in its folder and gets nothing.
  const Case cases[] = {
      {"a.md", 1, "a copy.md"},
      {"a.md", 2, "a copy 2.md"},
      {"a.md", 10000, "a copy 10000.md"},
      {"Notes/A.MD", 1, "Notes/A copy.MD"},
      {"archive.tar.gz", 1, "archive.tar copy.gz"},
      {"Notes/readme", 1, "Notes/readme copy.md"},
      {"archive.2/readme", 1, "archive.2/readme copy"},
      {"archive.2/readme", 2, "archive.2/readme copy 2"},
      {"archive.2/readme.txt", 3, "archive.2/readme copy 3.txt"},
      {"dir/.env", 1, "dir/.env copy"},
      {"dir/.env.local", 1, "dir/.env copy.local"},
  };
  for (const auto& c : cases) EXPECT_EQ(copy_name(c.source, c.n), c.copy) << c.source;
}

class Duplicate : public VaultTest {};

TEST_F(Duplicate, NotesGetTheNextFreeCopyNameAndAreIndexed) {
  write("a.md", "alpha [[b]]\n");
  write("Notes/A.MD", "upper\n");
  open();
  EXPECT_EQ(ok("note.duplicate", {{"path", "a.md"}}), (J{{"path", "a copy.md"}}));
  // Spaces around the path are trimmed, and the number goes up because "a copy.md" now exists.
  EXPECT_EQ(ok("note.duplicate", {{"path", "  a.md "}}), (J{{"path", "a copy 2.md"}}));
  EXPECT_EQ(ok("note.duplicate", {{"path", "a.md"}}), (J{{"path", "a copy 3.md"}}));
  EXPECT_EQ(read("a copy 3.md"), "alpha [[b]]\n");
  EXPECT_NE(session->index.note("a copy 2.md"), nullptr);
  // The source and its three copies all match, so the search index was updated with each copy.
  EXPECT_EQ(ok("search", {{"query", "alpha"}})["count"], 4);
  EXPECT_EQ(ok("note.duplicate", {{"path", "Notes/A.MD"}}), (J{{"path", "Notes/A copy.MD"}}));
  EXPECT_NE(session->index.note("Notes/A copy.MD"), nullptr);
}

TEST_F(Duplicate, TheCopyIsMadeFromTheFileNotTheBuffer) {
  write("a.md", "on disk\n");
  open();
  auto buffer = session->open_buffer("a.md");
  ASSERT_TRUE(buffer.has_value());
  // Makes the buffer differ from the file, so the text of the copy shows which of the two was
  // read.
  ASSERT_TRUE((*buffer)->apply(0, 0, "unsaved ").has_value());
  ok("note.duplicate", {{"path", "a.md"}});
  EXPECT_EQ(read("a copy.md"), "on disk\n");
  EXPECT_EQ(session->buffer("a copy.md"), nullptr);
}

TEST_F(Duplicate, OtherFilesAreCopiedByteForByteAndIndexedAsFiles) {
  // The length is given because the data contains a zero byte, at which a plain literal would be
  // cut short.
  const std::string bytes("\x89PNG\r\n\x1a\n\0\x01", 10);
  write("img.png", bytes);
  write("archive.2/readme", "text");
  write("Notes/readme", "text");
  write(".assets/x.png", "hidden");
  open();
  EXPECT_EQ(ok("note.duplicate", {{"path", "img.png"}}), (J{{"path", "img copy.png"}}));
  EXPECT_EQ(read("img copy.png"), bytes);
  const auto files = session->index.files();
  EXPECT_NE(std::find(files.begin(), files.end(), "img copy.png"), files.end());

  // A dot in a folder name is no extension: the copy stays beside its source.
  EXPECT_EQ(ok("note.duplicate", {{"path", "archive.2/readme"}}), (J{{"path", "archive.2/readme copy"}}));
  EXPECT_EQ(read("archive.2/readme copy"), "text");
  EXPECT_FALSE(exists("archive copy.2"));
  // A path without any dot would be copied as a note: refused.
  const auto e = fails("note.duplicate", {{"path", "Notes/readme"}});
  EXPECT_EQ(e.code, "invalid_path");
  EXPECT_EQ(e.message, "invalid note path ``Notes/readme` is not a note: it must end in `.md``");
  EXPECT_FALSE(exists("Notes/readme copy.md"));

  // A copy the index would refuse is not written at all.
  EXPECT_EQ(fails("note.duplicate", {{"path", ".assets/x.png"}}).code, "index_error");
  EXPECT_FALSE(exists(".assets/x copy.png"));

  // Blanks are trimmed first, so this path counts as empty.
  EXPECT_EQ(fails("note.duplicate", {{"path", "   "}}).message, "invalid note path `the path is empty`");
  EXPECT_EQ(fails("note.duplicate", {{"path", "../x.png"}}).code, "invalid_path");
}

TEST_F(Duplicate, AllCopyNamesTaken) {
  write("a.md", "x");
  write("a copy.md", "x");
  // With "a copy.md" this takes all 10000 names, from n = 1 to n = 10000. One gap would let the
  // command succeed.
  for (int n = 2; n <= 10000; ++n) write(fmt::format("a copy {}.md", n), "");
  open();
  EXPECT_EQ(fails("note.duplicate", {{"path", "a.md"}}),
            engine::error::CommandError::make("exists", "no free copy name for a.md already exists"));
}

TEST_F(Duplicate, AnEntryThatCannotBeLookedAtIsNotTakenForAFreeName) {
  write("a.png", "x");
  fs::create_symlink("a copy.png", root / "a copy.png");  // a loop: looking at it fails
  open();
  const auto e = fails("note.duplicate", {{"path", "a.png"}});
  EXPECT_NE(e.code, "");
  EXPECT_TRUE(fs::is_symlink(root / "a copy.png"));
  // The search must stop at the entry it cannot examine, not move on to the next number.
  EXPECT_FALSE(exists("a copy 2.png"));
}

}  // namespace
