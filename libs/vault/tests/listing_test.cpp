/*
 * Tests the vault listing on real files in a scratch folder: which names appear, in what order,
 * and with which sizes and times. Each test builds a small tree, lists it and compares the shown
 * paths. Trouble in a subfolder is expected among the problems of a successful listing, while
 * trouble at the root must fail the call. Leftovers of interrupted writes are expected apart from
 * the entries.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

#include "scratch.hpp"
#include "vault/listing.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> paths(const vault::Listing& l) {
  std::vector<std::string> out;
  for (const auto& e : l.entries) out.push_back(e.path);
  return out;
}

// The test framework creates a new fixture for each test, so no test sees the files of another.
class Listing : public ::testing::Test {
 protected:
  fs::path root() { return dir.path(); }
  scratch::Dir dir;
};

TEST_F(Listing, LeavesOutDotNamesAndLinksSortedByBytes) {
  scratch::write(dir / "a.md", "aaa");
  scratch::write(dir / "b/c.md", "c");
  scratch::write(dir / ".hidden/x.md", "x");
  scratch::write(dir / ".git/HEAD", "ref");
  scratch::write(dir / ".vellumtide/lock", "1 0\n");
  scratch::write(dir / "b.md", "");
  scratch::write(dir / "B/z.md", "");
  // One link to a file and one to a folder; both are missing from the expected lists, with and
  // without hidden names.
  fs::create_symlink("a.md", dir / "l.md");
  fs::create_directory_symlink(dir / "b", dir / "lb");

  auto plain = vault::list_entries(root(), false);
  ASSERT_TRUE(plain);
  // Upper case sorts first by byte, and `b.md` comes before `b/c.md` because `.` is 0x2E and `/`
  // is 0x2F.
  EXPECT_EQ(paths(*plain), (std::vector<std::string>{"B", "B/z.md", "a.md", "b", "b.md", "b/c.md"}));
  EXPECT_TRUE(plain->problems.empty());

  auto hidden = vault::list_entries(root(), true);
  ASSERT_TRUE(hidden);
  // Asking for hidden names adds `.hidden` and its file, but `.git` and `.vellumtide` stay out.
  EXPECT_EQ(paths(*hidden), (std::vector<std::string>{".hidden", ".hidden/x.md", "B", "B/z.md", "a.md", "b", "b.md",
                                                      "b/c.md"}));
}

TEST_F(Listing, TemporaryFilesOfInterruptedWritesAreReportedNotListed) {
  scratch::write(dir / ".a.md.12-0.quarn_tmp", "part");
  scratch::write(dir / "sub/.b.md.34-5.quarn_tmp", "part");
  // Lacks the two numbers, as in `12-0`, that mark a temporary file, so it must not be reported as
  // a leftover.
  scratch::write(dir / "sub/.c.md.quarn_tmp", "not the writer's pattern");
  scratch::write(dir / ".hidden/.d.md.56-0.quarn_tmp", "in a folder not entered");
  scratch::write(dir / "sub/n.md", "n");
  for (bool hidden : {false, true}) {
    auto l = vault::list_entries(root(), hidden);
    ASSERT_TRUE(l);
    // Sorted on both sides, so the test does not depend on the order in which leftovers are found.
    std::vector<std::string> found = l->leftovers;
    std::sort(found.begin(), found.end());
    std::vector<std::string> want = {".a.md.12-0.quarn_tmp", "sub/.b.md.34-5.quarn_tmp"};
    if (hidden) want.push_back(".hidden/.d.md.56-0.quarn_tmp");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(found, want) << hidden;
    for (const auto& e : l->entries) EXPECT_FALSE(e.path.ends_with("-0.quarn_tmp")) << e.path;
  }
}

TEST_F(Listing, OrderIsTheByteOrderOfWholePaths) {
  // Names with bytes below `/` sort between a folder and its contents.
  for (const char* p : {"a b.md", "a-c/x.md", "a/z.md", "a.md", "a/b c/d.md", "a/b/e.md", "a!", "\xC3\xA9.md", "Z.md"}) {
    scratch::write(dir / p, "");
  }
  auto l = vault::list_entries(root(), false);
  ASSERT_TRUE(l);
  auto got = paths(*l);
  auto sorted = got;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(got, sorted);
  // Space, `!`, `-` and `.` are all below `/`, so `a b.md`, `a!`, `a-c` and `a.md` stand between
  // `a` and `a/b`. Listing each folder's contents right after the folder would fail here.
  EXPECT_EQ(got, (std::vector<std::string>{"Z.md", "a", "a b.md", "a!", "a-c", "a-c/x.md", "a.md", "a/b", "a/b c",
                                           "a/b c/d.md", "a/b/e.md", "a/z.md", "\xC3\xA9.md"}));
}

// Both folders are shown under the same name. Taking them one after the other would give `a.md`,
// `c.md`, `b.md`, so the order has to be made from the shown paths.
TEST_F(Listing, NamesShownAlikeStillComeOutSorted) {
  scratch::write(dir / "\xFF/b.md", "");
  scratch::write(dir / "\xFE/a.md", "");
  scratch::write(dir / "\xFE/c.md", "");
  auto l = vault::list_entries(root(), false);
  ASSERT_TRUE(l);
  auto got = paths(*l);
  // Two folders and three files; the folders come first as entries 0 and 1.
  ASSERT_EQ(got.size(), 5u);
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
  EXPECT_EQ(got[2], "\xEF\xBF\xBD/a.md");
  EXPECT_EQ(got[4], "\xEF\xBF\xBD/c.md");
}

TEST_F(Listing, ALargeTreeIsListedWhole) {
  // Enough folders and files for the work to be shared between threads.
  std::vector<std::string> expected;
  for (int f = 0; f < 80; ++f) {
    // Padding to two digits makes the order of creation the byte order too, so `expected` needs no
    // sorting. It ends up with 80 folders and 5600 files.
    const std::string folder = fmt::format("f{:02}", f);
    expected.push_back(folder);
    for (int n = 0; n < 70; ++n) {
      const std::string note = fmt::format("{}/n{:02}.md", folder, n);
      scratch::write(dir / note, std::string(static_cast<std::size_t>(n), 'x'));
      expected.push_back(note);
    }
  }
  auto l = vault::list_entries(root(), false);
  ASSERT_TRUE(l);
  EXPECT_EQ(paths(*l), expected);
  for (const auto& e : l->entries) {
    if (e.is_dir) continue;
    // In `f03/n07.md` the two characters from index 5 are `07`, and that file was written with 7
    // bytes. A size attached to the wrong entry would show up here.
    EXPECT_EQ(e.size, static_cast<std::uint64_t>(std::stoi(e.path.substr(5, 2)))) << e.path;
    EXPECT_TRUE(e.modified);
  }
}

TEST_F(Listing, EntriesCarrySizesAndTimesOfFilesOnly) {
  scratch::write(dir / "n.md", "12345");
  fs::create_directory(dir / "sub");
  // The first value is the access time and the second the modification time; they differ in their
  // fractions, so mixing them up is noticed.
  struct timespec times[2] = {{1700000000, 123456789}, {1700000000, 987654321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "n.md").c_str(), times, 0), 0);
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
  // A modification time 100 seconds before 1970, which the listing is expected to leave empty.
  struct timespec old[2] = {{0, 0}, {-100, 0}};
  scratch::write(dir / "old.md", "");
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "old.md").c_str(), old, 0), 0);

  auto l = vault::list_entries(root(), false);
  ASSERT_TRUE(l);
  ASSERT_EQ(l->entries.size(), 4u);
  const auto& n = l->entries[0];
  EXPECT_EQ(n.path, "n.md");
  EXPECT_FALSE(n.is_dir);
  EXPECT_EQ(n.size, 5u);
  // 1700000000 s and 987654321 ns in whole milliseconds, with the rest cut off and not rounded up.
  EXPECT_EQ(n.modified, 1700000000987u);
  const auto& old_entry = l->entries[1];
  EXPECT_EQ(old_entry.path, "old.md");
  EXPECT_EQ(old_entry.modified, std::nullopt);
  const auto& pipe = l->entries[2];
  EXPECT_EQ(pipe.path, "pipe");
  EXPECT_FALSE(pipe.is_dir);
  const auto& sub = l->entries[3];
  EXPECT_TRUE(sub.is_dir);
  EXPECT_EQ(sub.size, 0u);
  EXPECT_EQ(sub.modified, std::nullopt);
  EXPECT_EQ(sub.created, std::nullopt);
}

TEST_F(Listing, EntersFoldersUpToSixtyFourLevels) {
  fs::path p = root();
  std::string rel;
  for (int i = 1; i <= 70; ++i) {
    p /= "d";
    rel += rel.empty() ? "d" : "/d";
  }
  fs::create_directories(p);
  auto l = vault::list_entries(root(), false);
  ASSERT_TRUE(l);
  // Of the 70 nested folders the one at level 65 is still listed but not entered. Its path has 64
  // slashes, as the next check confirms.
  ASSERT_EQ(l->entries.size(), 65u);
  EXPECT_EQ(std::count(l->entries.back().path.begin(), l->entries.back().path.end(), '/'), 64);
}

TEST_F(Listing, NamesThatAreNotUtf8AreShownWithReplacementCharacters) {
  scratch::write(dir / "bad\xFF" / "n\xFE.md", "");
  auto l = vault::list_entries(root(), false);
  ASSERT_TRUE(l);
  EXPECT_EQ(paths(*l), (std::vector<std::string>{"bad\xEF\xBF\xBD", "bad\xEF\xBF\xBD/n\xEF\xBF\xBD.md"}));
}

TEST_F(Listing, AnUnreadableSubfolderIsAProblemNotAFailure) {
  scratch::write(dir / "ok.md", "");
  scratch::write(dir / "closed/secret.md", "");
  scratch::write(dir / "open/n.md", "");
  ::chmod((dir / "closed").c_str(), 0700);
  // Mode 0700 shuts out other ordinary users, so the listing has to run under another account to
  // meet the error. The result comes back as text.
  std::string out = scratch::as_nobody([&] {
    auto l = vault::list_entries(dir.path(), false);
    if (!l) return "failed: " + l.error().message();
    std::string s;
    for (const auto& e : l->entries) s += e.path + ";";
    for (const auto& e : l->problems) s += "\n" + e.message();
    return s;
  });
  // The closed folder itself is listed and only its contents are missing; the single problem line
  // names it.
  EXPECT_EQ(out, fmt::format("closed;ok.md;open;open/n.md;\ncannot list {}/closed: Permission denied (os error 13)",
                             dir.path().string()));
}

TEST_F(Listing, AnUnreadableRootFailsTheListing) {
  auto missing = vault::list_entries(dir / "missing", false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), fmt::format("cannot list {}: No such file or directory (os error 2)",
                                                   (dir / "missing").string()));
  fs::create_directory(dir / "closed");
  ::chmod((dir / "closed").c_str(), 0700);
  // The same closed folder, now as the root: the whole call must fail, with `list` as the
  // operation.
  std::string out = scratch::as_nobody([&] {
    auto l = vault::list_entries(dir / "closed", false);
    return l ? std::string("listed") : l.error().operation;
  });
  EXPECT_EQ(out, "list");
}

}  // namespace
