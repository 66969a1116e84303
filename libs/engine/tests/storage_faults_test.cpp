// What the session does with files that are not what they seem: special
// files named like notes, temporary files of interrupted writes, and notes
// or folders the scan cannot read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "scratch.hpp"
#include "vault_fixture.hpp"

namespace fs = std::filesystem;
using fixture::TempVault;

namespace {

// Gives the id of a process that has ended. Waiting for the child matters, because an unreaped
// child still occupies its id. The child leaves through _exit so that it runs none of the test
// program's exit handlers.
std::uint32_t ended_pid() {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return static_cast<std::uint32_t>(child);
}

}  // namespace

// Opening a pipe that has no writer can block a reader, so the kind of file has to be checked
// before its content is touched.
TEST(SpecialFiles, ReadsAndWritesRefuseAnythingButARegularFile) {
  TempVault v;
  v.write("a.md", "a");
  ASSERT_EQ(::mkfifo((v.root() / "pipe.md").c_str(), 0644), 0);
  fs::create_directories(v.root() / "folder.md");
  auto s = v.open();
  for (const char* path : {"pipe.md", "folder.md"}) {
    const std::string want = fmt::format("vault: `{}` is not a regular file", path);
    auto read = s.read_note(path);
    ASSERT_FALSE(read.has_value()) << path;
    EXPECT_EQ(read.error().message(), want);
    auto written = s.write_note(path, "replaced");
    ASSERT_FALSE(written.has_value()) << path;
    EXPECT_EQ(written.error().message(), want);
    // The valid note comes first in the batch. Its content is still "a" at the end, so one refused
    // path stops the whole batch without a partial write.
    auto batch = s.write_notes({{"a.md", "changed"}, {path, "replaced"}});
    ASSERT_FALSE(batch.has_value()) << path;
    EXPECT_EQ(batch.error().message(), want);
  }
  struct stat st {};
  ASSERT_EQ(::lstat((v.root() / "pipe.md").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_TRUE(fs::is_directory(v.root() / "folder.md"));
  EXPECT_EQ(v.read("a.md"), "a");
}

TEST(Leftovers, AWritableOpenRemovesOnlyTheFilesOfWritersThatEnded) {
  TempVault v;
  const std::uint32_t gone = ended_pid();
  const std::uint32_t alive = static_cast<std::uint32_t>(::getpid());
  // The names carry the writer's process id and a number before the suffix, and they are looked
  // for in subfolders and the vault's own folder too.
  const std::vector<std::string> dead = {fmt::format(".a.md.{}-0.quarn_tmp", gone),
                                         fmt::format("sub/.b.md.{}-3.quarn_tmp", gone),
                                         fmt::format(".vellumtide/.lock.{}-1.quarn_tmp", gone)};
  // Each is kept for its own reason: the writer is still running, there is no process id, "x" is
  // not a number, or it is an ordinary hidden note.
  const std::vector<std::string> kept = {fmt::format("sub/.c.md.{}-0.quarn_tmp", alive), ".notes.quarn_tmp",
                                         fmt::format(".a.md.{}-x.quarn_tmp", gone), "sub/.hidden.md"};
  v.write("a.md", "a");
  for (const auto& p : dead) v.write(p, "part of a note");
  for (const auto& p : kept) v.write(p, "keep");

  {
    auto ro = v.open_read_only();
    std::vector<std::string> found = ro.leftovers;
    std::sort(found.begin(), found.end());
    std::vector<std::string> want = dead;
    // A read-only open reports the running writer's file along with the dead ones and deletes
    // nothing.
    want.push_back(kept[0]);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(found, want);
    for (const auto& p : dead) EXPECT_TRUE(v.exists(p)) << p;
  }
  auto s = v.open();
  for (const auto& p : dead) EXPECT_FALSE(v.exists(p)) << p;
  for (const auto& p : kept) EXPECT_TRUE(v.exists(p)) << p;
  // After the cleanup only the running writer's file is still reported.
  EXPECT_EQ(s.leftovers, (std::vector<std::string>{kept[0]}));
}

TEST(ScanProblems, UnreadableFoldersAndNotesAreListedNotDroppedSilently) {
  TempVault v;
  v.write("a.md", "[[bad]] [[secret/s]]");
  // The byte FF never occurs in valid UTF-8, so this note can be opened but not decoded.
  v.write("bad.md", "not \xFF valid");
  v.write("secret/s.md", "s");
  // The scan below runs as another user, so the root and both notes are opened up; otherwise they
  // would fail for the wrong reason.
  fs::permissions(v.root(), fs::perms::all);
  fs::permissions(v.root() / "a.md", fs::perms::all);
  fs::permissions(v.root() / "bad.md", fs::perms::all);
  ::chmod((v.root() / "secret").c_str(), 0700);
  // As a user who cannot read `secret/` (the tests may run as root).
  const std::string seen = scratch::as_nobody([&] {
    auto s = engine::vault::session::Session::open_read_only(v.root(), 1);
    if (!s) return s.error().message();
    return fmt::format("{} notes\n{}", s->index.note_count(), fmt::join(s->problems, "\n"));
  });
  ::chmod((v.root() / "secret").c_str(), 0755);
  // Only a.md is indexed; the other two must turn up as problems.
  EXPECT_TRUE(seen.starts_with("1 notes\n")) << seen;
  EXPECT_NE(seen.find("secret"), std::string::npos) << seen;
  EXPECT_NE(seen.find("bad.md: vault: bad.md is not valid UTF-8"), std::string::npos) << seen;
}
