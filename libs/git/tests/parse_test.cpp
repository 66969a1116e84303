/*
 * Feeds handwritten git output to the status, diff and history parsers, and plain strings to the
 * guard functions, then compares the results or the exact error text. No git process runs, and the
 * tests share no state. The boolean given to the status and diff parsers says that the output was
 * cut short, in which case an unterminated last record or line is dropped.
 */
#include "git/parse.hpp"

#include <gtest/gtest.h>

#include "git/guard.hpp"

namespace {

using namespace std::string_literals;
using git::model::ChangeKind;

TEST(StatusParse, RecordKinds) {
  // The s suffix keeps the embedded NULs that end each record. The literal is split before "2 R."
  // because \0 followed by a digit would be read as one longer octal escape.
  std::string out =
      "# branch.oid abc\0# branch.head main\0# branch.upstream origin/main\0# branch.ab +2 -3\0"
      "1 .M N... 100644 100644 100644 aaa bbb notes/a b.md\0"
      "2 R. N... 100644 100644 100644 aaa bbb R100 new.md\0old.md\0"
      "u UU N... 100644 100644 100644 100644 a b c both.md\0"
      "? dir/new.md\0! ignored.md\0"
      "? .vellumtide/x.json\0? .Obsidian/app.json\0? sub/.VELLUMTIDE/y\0"s;
  auto st = git::status::parse(out, false);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(st->branch, "main");
  EXPECT_EQ(st->upstream, "origin/main");
  EXPECT_EQ(st->ahead, 2u);
  EXPECT_EQ(st->behind, 3u);
  // Eight file records go in and five come out: the ignored file and both paths with a .vellumtide
  // component, in whatever case and at whatever depth, are left out, while .Obsidian is kept.
  ASSERT_EQ(st->changes.size(), 5u);
  EXPECT_EQ(st->changes[0].path, "notes/a b.md");
  EXPECT_EQ(st->changes[0].index, ChangeKind::None);
  EXPECT_EQ(st->changes[0].worktree, ChangeKind::Modified);
  EXPECT_EQ(st->changes[1].path, "new.md");
  EXPECT_EQ(st->changes[1].orig_path, "old.md");
  EXPECT_EQ(st->changes[1].index, ChangeKind::Renamed);
  EXPECT_EQ(st->changes[2].index, ChangeKind::Conflicted);
  EXPECT_EQ(st->changes[2].worktree, ChangeKind::Conflicted);
  EXPECT_EQ(st->changes[3].worktree, ChangeKind::Untracked);
  EXPECT_EQ(st->changes[4].path, ".Obsidian/app.json");
  EXPECT_FALSE(st->truncated);
}

TEST(StatusParse, Errors) {
  // A missing second number is reported as bad "counts", a wrong sign or a non-digit as a bad
  // "count". In the last case the index 14 is counted from the start of the record, since "#
  // branch.head " is 14 bytes long.
  struct Case {
    std::string out;
    std::string message;
  } cases[] = {
      {"x weird\0"s, "invalid git output: unknown status record"},
      {"1 .M N... 100644\0"s, "invalid git output: missing status path"},
      {"2 R. N... 100644 100644 100644 aaa bbb R100 new.md\0"s, "invalid git output: missing rename source"},
      {"1 .Z N... 100644 100644 100644 aaa bbb a.md\0"s, "invalid git output: invalid change kind"},
      {"# branch.ab +1\0"s, "invalid git output: invalid branch counts"},
      {"# branch.ab -1 -2\0"s, "invalid git output: invalid branch count"},
      {"# branch.ab +1 -x\0"s, "invalid git output: invalid branch count"},
      {"# branch.head \xff\0"s, "invalid git output: invalid utf-8 sequence of 1 bytes from index 14"},
  };
  for (const auto& c : cases) {
    auto st = git::status::parse(c.out, false);
    ASSERT_FALSE(st) << c.out;
    EXPECT_EQ(st.error().message(), c.message) << c.out;
  }
}

TEST(StatusParse, DetachedNonUtf8AndCaps) {
  std::string out = "# branch.head (detached)\0? bad\xff.md\0"s;
  // Writes f0 to f20000, one more than the 20000 changes kept, so f19999 is the last to survive.
  // The NUL is added as a char because a "\0" literal would append nothing.
  for (int i = 0; i < 20001; ++i) out += "? f" + std::to_string(i) + ".md" + '\0';
  out += "? cut-he";  // a record cut short by the output limit
  auto st = git::status::parse(out, true);
  ASSERT_TRUE(st);
  EXPECT_FALSE(st->branch);
  // A file name that is not UTF-8 is skipped and counted, whereas the same byte in the branch name
  // fails the whole parse.
  EXPECT_EQ(st->skipped_non_utf8, 1u);
  EXPECT_EQ(st->changes.size(), 20000u);
  EXPECT_EQ(st->changes.back().path, "f19999.md");
  EXPECT_TRUE(st->truncated);
  EXPECT_EQ(git::status::parse("? a.md"s, true)->changes.size(), 0u);  // no NUL at all
}

TEST(DiffParse, NumbersAndMarkers) {
  std::string out =
      "diff --git a/a.md b/a.md\n--- a/a.md\n+++ b/a.md\n"
      "@@ -1,3 +1,3 @@ heading\n one\n-two\n+TWO\n three\n\\ No newline at end of file\n"
      "@@ -10 +10,2 @@\n ten\n+eleven\n";
  auto d = git::diff::parse(out, false);
  ASSERT_TRUE(d) << d.error().message();
  ASSERT_EQ(d->hunks.size(), 2u);
  EXPECT_EQ(d->hunks[0].header, "@@ -1,3 +1,3 @@ heading");
  const auto& l = d->hunks[0].lines;
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[1].kind, git::model::LineKind::Del);
  EXPECT_EQ(l[1].old_no, 2u);
  EXPECT_FALSE(l[1].new_no);
  EXPECT_EQ(l[2].text, "TWO");
  EXPECT_EQ(l[2].new_no, 2u);
  EXPECT_EQ(l[3].old_no, 3u);
  EXPECT_EQ(l[3].new_no, 3u);
  EXPECT_EQ(d->hunks[1].lines[1].new_no, 11u);
  EXPECT_FALSE(d->binary);

  auto bin = git::diff::parse("Binary files /dev/null and b/x.png differ\n", false);
  ASSERT_TRUE(bin);
  EXPECT_TRUE(bin->binary);
  EXPECT_TRUE(bin->hunks.empty());

  auto cut = git::diff::parse("@@ -1 +1 @@\n-a\n+b\n+partial li", true);
  ASSERT_TRUE(cut);
  EXPECT_TRUE(cut->truncated);
  // "+partial li" has no newline and the output is marked as cut, so only "a" and "b" remain.
  EXPECT_EQ(cut->hunks[0].lines.size(), 2u);

  for (auto bad : {"@@ -x +1 @@\n", "@@ 1 +1 @@\n", "@@ -1\n", "@@ -1 +\n"}) {
    EXPECT_EQ(git::diff::parse(bad, false).error().message(), "invalid git output: invalid hunk range") << bad;
  }
  // The start is the largest 32-bit unsigned value, so a single context line is enough to push the
  // counter over.
  EXPECT_EQ(git::diff::parse("@@ -4294967295 +1 @@\n a\n", false).error().message(),
            "invalid git output: old line number overflow");
}

TEST(HistoryParse, Records) {
  // The literals are split after \x1f because a hex escape would swallow a following A, B or d.
  // Only the first three separators divide fields, so a later one stays in the subject. An empty
  // subject is valid if its separator is there.
  auto commits = git::history::parse("h1\x1f" "Ann\x1f" "2026-01-02T03:04:05+00:00\x1f" "sub\x1fject\0h2\x1f" "B\x1f" "d\x1f\0"s);
  ASSERT_TRUE(commits);
  ASSERT_EQ(commits->size(), 2u);
  EXPECT_EQ((*commits)[0].subject, "sub\x1fject");
  EXPECT_EQ((*commits)[1].subject, "");
  EXPECT_EQ(git::history::parse("h\x1f" "a\x1f" "d\0"s).error().message(),
            "invalid git output: incomplete commit record");
}

TEST(Guard, Revisions) {
  // Accepts HEAD, HEAD~N where N fits 32 bits by value (leading zeros do not count), and 4 to 64
  // hex digits in either case.
  for (auto ok : {"HEAD", "HEAD~0", "HEAD~12", "abcd", "ABCDEF0123", "HEAD~0004294967295"}) {
    EXPECT_TRUE(git::guard::revision(ok)) << ok;
  }
  EXPECT_TRUE(git::guard::revision(std::string(64, 'a')));
  for (auto bad : {"abc", "head", "HEAD~", "HEAD~-1", "HEAD~+1", "HEAD^", "HEAD~4294967296", "main", ""}) {
    auto r = git::guard::revision(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message(), std::string("invalid revision: ") + bad);
  }
  // Overlong input gets a message of its own that does not repeat the input.
  EXPECT_EQ(git::guard::revision(std::string(65, 'a')).error().message(), "invalid revision: revision exceeds 64 bytes");
}

TEST(Guard, ReservedAndHidden) {
  EXPECT_TRUE(git::guard::reserved(".OBSIDIAN"));
  EXPECT_TRUE(git::guard::reserved(".vellumTide"));
  EXPECT_FALSE(git::guard::reserved(".obsidian2"));
  EXPECT_TRUE(git::guard::hidden("a/.VellumTide/b"));
  // Both folder names are reserved, but only .vellumtide hides a path, and it must be a whole
  // component, not a suffix.
  EXPECT_FALSE(git::guard::hidden(".obsidian/app.json"));
  EXPECT_FALSE(git::guard::hidden("x.vellumtide"));
}

}  // namespace
