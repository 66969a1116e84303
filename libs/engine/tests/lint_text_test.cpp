// The note text every whole-note rewrite reads and commits.
#include <gtest/gtest.h>

#include "engine/vault/session.hpp"
#include "vault_fixture.hpp"

using fixture::TempVault;

// The whole-note rewrite is stored as a single Edit that covers just the differing span, so one
// undo restores the old text. Offsets count bytes from the start of the note.
TEST(LintCommit, OneEditOfTheChangedSpan) {
  struct Case {
    std::string before, after;
    std::size_t at;
    std::string removed, inserted;
  };
  // Where the position is ambiguous, the shared start wins: "aa" to "aaa" is an insert at 2, not
  // at 0. é and è share their first UTF-8 byte (c3 a9 and c3 a8), yet the span starts at 0,
  // because an edit at 1 would split a character.
  const std::vector<Case> cases = {
      {"aXb", "aYb", 1, "X", "Y"},
      {"aa", "aaa", 2, "", "a"},
      {"abc", "c", 0, "ab", ""},
      {"é", "è", 0, "é", "è"},
      {"", "x", 0, "", "x"},
      {"x", "", 0, "x", ""},
  };
  TempVault v;
  v.write("n.md", "");
  auto s = v.open();
  for (const auto& c : cases) {
    ASSERT_TRUE(s.open_buffer("n.md"));
    s.buffers.at("n.md").reset(c.before);
    auto& b = s.buffers.at("n.md");
    // Cleared so that the single step counted below can come from nowhere but the commit.
    b.undo_steps.clear();
    auto changed = s.lint_commit("n.md", c.after);
    ASSERT_TRUE(changed) << c.before;
    EXPECT_TRUE(*changed);
    EXPECT_EQ(b.text, c.after);
    ASSERT_EQ(b.undo_steps.size(), 1u) << c.before;
    EXPECT_EQ(b.undo_steps.back(), (engine::vault::buffers::Edit{c.removed, c.inserted, c.at})) << c.before;
    ASSERT_TRUE(b.undo());
    EXPECT_EQ(b.text, c.before);
  }
  // With a buffer open the commit stays in memory, so the file is as empty as it was written.
  EXPECT_EQ(v.read("n.md"), "");
}

TEST(LintCommit, UnchangedTextRecordsNothing) {
  TempVault v;
  v.write("n.md", "same");
  auto s = v.open();
  // No buffer is open yet, so this time stamp shows that an equal text does not even touch the
  // file.
  const auto before = std::filesystem::last_write_time(v.root() / "n.md");
  EXPECT_EQ(s.lint_commit("n.md", "same"), false);
  EXPECT_EQ(std::filesystem::last_write_time(v.root() / "n.md"), before);
  ASSERT_TRUE(s.open_buffer("n.md"));
  EXPECT_EQ(s.lint_commit("n.md", "same"), false);
  EXPECT_TRUE(s.buffers.at("n.md").undo_steps.empty());
  EXPECT_FALSE(s.buffers.at("n.md").is_dirty());
}

TEST(LintText, OpenBufferByExactPathElseTheFile) {
  TempVault v;
  v.write("n.md", "disk");
  auto s = v.open();
  ASSERT_TRUE(s.open_buffer("n.md"));
  // Left unsaved on purpose, so that buffer and file hold different texts and the source of a read
  // can be told.
  ASSERT_TRUE(s.buffers.at("n.md").apply(0, 4, "buffer"));
  EXPECT_EQ(s.lint_text("n.md"), "buffer");
  // Another spelling of the path is not the buffer's key: the file is used.
  EXPECT_FALSE(s.lint_text(" n.md"));
  // The key comparison minds case as well: this commit goes to disk and leaves the open buffer
  // alone.
  EXPECT_EQ(s.lint_commit("N.md", "other"), true);
  EXPECT_EQ(v.read("N.md"), "other");
  EXPECT_EQ(s.buffers.at("n.md").text, "buffer");
  EXPECT_EQ(s.lint_text("missing.md").error().message(), "`missing.md` does not exist");
}

TEST(LintCommit, OverTheCapChangesNothing) {
  TempVault v;
  v.write("n.md", "x");
  auto s = v.open();
  ASSERT_TRUE(s.open_buffer("n.md"));
  const std::string huge(engine::vault::buffers::kMaxBufferBytes + 1, 'a');
  auto r = s.lint_commit("n.md", huge);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "too_large");
  EXPECT_EQ(s.buffers.at("n.md").text, "x");
  EXPECT_TRUE(s.buffers.at("n.md").undo_steps.empty());
}

TEST(LintCommit, ReadOnlySessionReadsButRefusesWrites) {
  TempVault v;
  v.write("n.md", "text");
  auto s = v.open_read_only();
  EXPECT_EQ(s.lint_text("n.md"), "text");
  // The text differs from the file's, so the error stems from the session's mode and not from the
  // unchanged-text case.
  EXPECT_EQ(s.lint_commit("n.md", "new").error().code(), "read_only");
  EXPECT_EQ(v.read("n.md"), "text");
}
