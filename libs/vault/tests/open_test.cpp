/*
 * Checks opening a vault for writing or reading, and the lock file that admits one writer at a
 * time. Competing processes are forked children, steered through pipes: a child blocks in a read
 * until the parent closes the write end, and reports its outcome as a single character. Children
 * leave through _exit, which runs no destructors, so any vault or lock they hold sits in an inner
 * scope that ends first. The parent then counts the outcomes, waits for the children and looks at
 * what remains on disk.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <vector>

#include <fmt/format.h>

#include "scratch.hpp"
#include "atomic/fs.hpp"
#include "vault/vault.hpp"

namespace {

namespace fs = std::filesystem;
using vault::ErrorKind;
using vault::Vault;

std::uint32_t own_pid() { return static_cast<std::uint32_t>(::getpid()); }

// A process id that no running process has: a child that has already been
// waited for.
std::uint32_t ended_pid() {
  // The wait matters as much as the exit: until it is reaped, an ended child stays a zombie and
  // its id still counts as existing.
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return static_cast<std::uint32_t>(child);
}

// The umask is fixed at 022 so that the checks for mode 0644 don't depend on the environment the
// tests run in. It belongs to the whole process, hence the restore in TearDown.
class Open : public ::testing::Test {
 protected:
  void SetUp() override { old_umask = ::umask(022); }
  void TearDown() override { ::umask(old_umask); }
  fs::path lock_of(const fs::path& root) { return root / ".vellumtide/lock"; }
  scratch::Dir dir;
  mode_t old_umask = 0;
};

TEST_F(Open, CreatesTheFolderItsStateFolderAndALockNamingThisProcess) {
  const fs::path root = dir / "a/b/vault";
  // None of a, b and vault exists yet, so the open has to make the whole chain.
  auto v = Vault::open(root);
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_FALSE(v->read_only());
  EXPECT_TRUE(fs::is_directory(root / ".vellumtide"));
  const std::string line = scratch::read(lock_of(root));
  // The space after the number is part of the check: without it, process 12 would also match a
  // line starting with 123.
  EXPECT_TRUE(line.starts_with(fmt::format("{} ", own_pid()))) << line;
  EXPECT_TRUE(line.ends_with("\n"));
  EXPECT_EQ(scratch::mode_of(lock_of(root)), 0644u);
  EXPECT_EQ(vault::lock::holder(lock_of(root)), own_pid());
}

TEST_F(Open, ALiveHolderLocksTheVaultThisProcessIncluded) {
  const fs::path root = dir / "vault";
  auto first = Vault::open(root);
  ASSERT_TRUE(first);
  // A lock held by this same process is no exception: its own id is a running one, so the second
  // open is refused like any other.
  auto second = Vault::open(root);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, ErrorKind::Locked);
  EXPECT_EQ(second.error().message(), fmt::format("the vault is locked by process {}", own_pid()));

  // A read-only open runs beside the writer and leaves its lock alone.
  auto reader = Vault::open_read_only(root);
  ASSERT_TRUE(reader);
  EXPECT_TRUE(reader->read_only());
  EXPECT_FALSE(reader->lock());
  // Assigning an error destroys the Vault held in the expected, which closes it while the variable
  // stays in scope. The writer's lock has to survive this.
  reader = std::unexpected(vault::Error::read_only());
  EXPECT_EQ(vault::lock::holder(lock_of(root)), own_pid());

  // Closing the writer the same way must remove the lock file, and the vault can then be opened
  // for writing again.
  first = std::unexpected(vault::Error::read_only());
  EXPECT_FALSE(fs::exists(lock_of(root)));
  EXPECT_TRUE(Vault::open(root));
}

TEST_F(Open, LockOfAnotherRunningProcessIsHonoured) {
  const fs::path root = dir / "vault";
  fs::create_directories(root / ".vellumtide");
  int hold[2];
  ASSERT_EQ(::pipe(hold), 0);
  pid_t child = ::fork();
  // The child stays alive by blocking in read until the parent closes hold[1]. It has to close its
  // own copy of that end first, because end of file arrives only when no process holds the write
  // end open.
  if (child == 0) {
    char c;
    ::close(hold[1]);
    ssize_t ignored = ::read(hold[0], &c, 1);
    (void)ignored;
    ::_exit(0);
  }
  ::close(hold[0]);
  // The second form has leading blanks, a plus sign and no time, yet must still be read as the
  // child's id.
  for (const auto& content : {fmt::format("{} 1700000000\n", child), fmt::format("  +{}\n", child)}) {
    scratch::write(lock_of(root), content);
    auto v = Vault::open(root);
    ASSERT_FALSE(v) << content;
    EXPECT_EQ(v.error().kind, ErrorKind::Locked);
    EXPECT_EQ(v.error().pid, static_cast<std::uint32_t>(child));
    // A refused open must leave the other process's lock byte for byte as it was.
    EXPECT_EQ(scratch::read(lock_of(root)), content);
  }
  ::close(hold[1]);
  ::waitpid(child, nullptr, 0);
}

TEST_F(Open, StaleOrForeignLocksAreTakenOver) {
  const fs::path root = dir / "vault";
  fs::create_directories(root / ".vellumtide");
  // None of these names a running process: an ended child, an empty file, a first word that is no
  // number, a negative number, 2^32 (one more than 32 bits can hold) and bytes that are not valid
  // UTF-8.
  const std::string stale[] = {fmt::format("{} 1700000000\n", ended_pid()), "", "pid 12", "-5", "4294967296",
                               "\xFF\xFE"};
  for (const auto& content : stale) {
    scratch::write(lock_of(root), content);
    {
      // The vault lives in its own block so that it is closed, and its lock given back, before the
      // check that the file is gone.
      auto v = Vault::open(root);
      ASSERT_TRUE(v) << content;
      EXPECT_EQ(vault::lock::holder(lock_of(root)), own_pid());
      EXPECT_EQ(scratch::mode_of(lock_of(root)), 0644u);
    }
    EXPECT_FALSE(fs::exists(lock_of(root)));
  }
  // Nothing is left behind beside the lock by the takeovers.
  EXPECT_TRUE(fs::is_empty(root / ".vellumtide"));
}

TEST_F(Open, LockIsRemovedOnlyWhileItIsStillThisProcesssOwn) {
  const fs::path root = dir / "vault";
  auto v = Vault::open(root);
  ASSERT_TRUE(v);
  // Another process took the lock over (say it judged ours stale).
  fs::remove(lock_of(root));
  // The file now names process 1, so closing the vault must not delete it, although this process
  // did create a lock at that path earlier.
  scratch::write(lock_of(root), "1 0\n");
  v = std::unexpected(vault::Error::read_only());
  EXPECT_EQ(scratch::read(lock_of(root)), "1 0\n");
}

TEST_F(Open, ALockWhoseLineCannotBeWrittenIsNoLock) {
  const fs::path lock_path = dir / "lock";
  // A child whose file size limit is 0 cannot write the line.
  pid_t child = ::fork();
  // The limit and the signal setting apply to a whole process, so they are changed in a child.
  // SIGXFSZ is ignored because its default action would kill the child, whereas ignoring it lets
  // the write fail with EFBIG.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit none = {0, 0};
    ::setrlimit(RLIMIT_FSIZE, &none);
    // The exit status tells the outcomes apart: 1 if a lock was made, 2 if it failed but left a
    // file behind, 3 if it failed with another error, and 0 for the expected EFBIG with nothing
    // left.
    auto made = vault::lock::create(lock_path);
    ::_exit(made ? 1 : (fs::exists(lock_path) ? 2 : (made.error().code == EFBIG ? 0 : 3)));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by a signal has no exit status to compare, so that case is ruled out first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(Open, RacingOpenersOfAStaleLockLetExactlyOneIn) {
  const fs::path root = dir / "vault";
  fs::create_directories(root / ".vellumtide");
  scratch::write(lock_of(root), fmt::format("{} 0\n", ended_pid()));
  constexpr int kOpeners = 8;
  // Closing start releases the openers together, closing hold lets the winner finish, and results
  // carries one character from each opener back to the parent.
  int start[2], hold[2], results[2];
  ASSERT_EQ(::pipe(start), 0);
  ASSERT_EQ(::pipe(hold), 0);
  ASSERT_EQ(::pipe(results), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kOpeners; ++i) {
    pid_t child = ::fork();
    if (child == 0) {
      ::close(start[1]);
      ::close(hold[1]);
      ::close(results[0]);
      char c;
      // This works as a barrier: each child inherits a copy of start[1], so the read can't return
      // until all eight have closed theirs and the parent has closed its own.
      ssize_t ignored = ::read(start[0], &c, 1);
      {
        auto v = Vault::open(root);
        // Any failure other than a held lock is sent as 'e', which leaves the count of '0' short
        // and so fails the test.
        const char r = v ? '1' : (v.error().kind == ErrorKind::Locked ? '0' : 'e');
        ignored = ::write(results[1], &r, 1);
        // The winner keeps the vault open until the parent has heard from everyone. If it closed
        // at once, a slower opener could rightly get in and be counted as a second winner.
        ignored = ::read(hold[0], &c, 1);
        (void)ignored;
      }  // the winner gives the lock back here
      ::_exit(0);
    }
    children.push_back(child);
  }
  ::close(start[0]);
  ::close(hold[0]);
  ::close(results[1]);
  ::close(start[1]);  // all at once
  std::string got;
  char buf[16];
  while (got.size() < kOpeners) {
    // One read may return several answers. The parent has closed its own write end, so if children
    // die without answering, read returns 0 and the loop ends instead of hanging.
    ssize_t n = ::read(results[0], buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  ::close(hold[1]);
  for (pid_t c : children) ::waitpid(c, nullptr, 0);
  ::close(results[0]);
  // With eight openers the answers must be one '1' and seven '0', in whatever order they arrive.
  EXPECT_EQ(std::count(got.begin(), got.end(), '1'), 1) << got;
  EXPECT_EQ(std::count(got.begin(), got.end(), '0'), kOpeners - 1) << got;
  EXPECT_FALSE(fs::exists(lock_of(root)));
  EXPECT_TRUE(fs::is_empty(root / ".vellumtide"));
}

// The real file system with a pause before each publication of a lock, so
// that openers racing for a fresh lock meet inside the window in which it is
// being made.
class SlowPublish final : public quarn_atomic::AtomicFs {
 public:
  // Apart from hard_link, each operation goes straight through to the real file system.
  std::expected<quarn_atomic::File, quarn_atomic::Error> create_new(const fs::path& p) override {
    return real.create_new(p);
  }
  std::expected<void, quarn_atomic::Error> sync(quarn_atomic::File& f) override { return real.sync(f); }
  std::expected<void, quarn_atomic::Error> rename(const fs::path& a, const fs::path& b) override {
    return real.rename(a, b);
  }
  // The 20 ms wait comes before the link is made, so several openers can have their files prepared
  // while the lock's name is still free. A hard link fails if its destination exists, so one of
  // them can succeed.
  std::expected<void, quarn_atomic::Error> hard_link(const fs::path& a, const fs::path& b) override {
    ::usleep(20'000);
    return real.hard_link(a, b);
  }
  std::expected<void, quarn_atomic::Error> remove(const fs::path& p) override { return real.remove(p); }
  std::expected<void, quarn_atomic::Error> sync_dir(const fs::path& p) override { return real.sync_dir(p); }
  std::expected<void, quarn_atomic::Error> set_permissions(quarn_atomic::File& f, mode_t m) override {
    return real.set_permissions(f, m);
  }

 private:
  quarn_atomic::RealFs real;
};

// Appends one line to `file` by reading it, pausing and writing it back, so
// that two writers at once lose a line.
void append_slowly(const fs::path& file, std::string_view line) {
  // A missing file counts as empty, so the first writer creates it. If two writers both read an
  // empty file, each writes back just its own line and one of the two is lost.
  std::string text = fs::exists(file) ? scratch::read(file) : std::string();
  ::usleep(2'000);
  text.append(line);
  scratch::write(file, text);
}

TEST_F(Open, WritersRacingForAFreshLockNeverHoldItTogether) {
  const fs::path lock_path = dir / "lock";
  const fs::path log = dir / "appended";
  constexpr int kWriters = 10;
  constexpr int kRounds = 12;
  // The log is kept across the rounds while the lock must be gone after each, so one holder per
  // round leaves twelve lines at the end.
  for (int round = 0; round < kRounds; ++round) {
    int start[2], hold[2], results[2];
    ASSERT_EQ(::pipe(start), 0);
    ASSERT_EQ(::pipe(hold), 0);
    ASSERT_EQ(::pipe(results), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kWriters; ++i) {
      pid_t child = ::fork();
      if (child == 0) {
        ::close(start[1]);
        ::close(hold[1]);
        ::close(results[0]);
        char c;
        ssize_t ignored = ::read(start[0], &c, 1);
        SlowPublish slow;
        {
          auto lock = vault::lock::acquire(lock_path, slow);
          // The append happens under the lock, so two simultaneous holders would show up as a
          // wrong log as well as in the answers.
          if (lock) append_slowly(log, "held\n");
          const char r = lock ? 'H' : (lock.error().why == vault::lock::Refused::Locked ? 'L' : 'e');
          ignored = ::write(results[1], &r, 1);
          // As long as the holder waits here the lock stays taken, so a late writer must be
          // refused rather than find it already free.
          ignored = ::read(hold[0], &c, 1);
          (void)ignored;
        }
        ::_exit(0);
      }
      children.push_back(child);
    }
    ::close(start[0]);
    ::close(hold[0]);
    ::close(results[1]);
    ::close(start[1]);
    std::string got;
    char buf[16];
    while (got.size() < kWriters) {
      ssize_t n = ::read(results[0], buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    ::close(hold[1]);
    for (pid_t c : children) ::waitpid(c, nullptr, 0);
    ::close(results[0]);
    // An assertion stops at the first bad round, and the message shows that round's answers.
    ASSERT_EQ(std::count(got.begin(), got.end(), 'H'), 1) << "round " << round << ": " << got;
    ASSERT_EQ(std::count(got.begin(), got.end(), 'L'), kWriters - 1) << "round " << round << ": " << got;
    ASSERT_FALSE(fs::exists(lock_path));
  }
  EXPECT_EQ(scratch::read(log), [&] {
    std::string all;
    for (int i = 0; i < kRounds; ++i) all += "held\n";
    return all;
  }());
  // Only the lock's own temporary siblings were ever made, and none is left.
  fs::remove(log);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(Open, WritersWaitingTheirTurnLoseNoAppend) {
  const fs::path lock_path = dir / "lock";
  const fs::path log = dir / "appended";
  constexpr int kWriters = 10;
  std::vector<pid_t> children;
  for (int i = 0; i < kWriters; ++i) {
    pid_t child = ::fork();
    if (child == 0) {
      SlowPublish slow;
      // A refused writer tries again after a short sleep. The bound of 2000 attempts turns a lock
      // that is never given back into exit status 1 instead of an endless loop.
      for (int attempt = 0; attempt < 2000; ++attempt) {
        bool appended = false;
        // The lock lives until the end of this if statement. Exiting inside it would skip the
        // destructor and leave the lock file behind, so the flag carries the result out.
        if (auto lock = vault::lock::acquire(lock_path, slow)) {
          append_slowly(log, fmt::format("{}\n", i));
          appended = true;
        }  // given back before this writer ends
        if (appended) ::_exit(0);
        ::usleep(1'000);
      }
      ::_exit(1);
    }
    children.push_back(child);
  }
  for (pid_t c : children) {
    int status = 0;
    ::waitpid(c, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string text = scratch::read(log);
  // The order of the writers is open, so the lines are counted, not compared: ten writers must
  // leave ten line ends.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kWriters) << text;
}

TEST_F(Open, HolderReadsTheFirstWord) {
  // The number must fill the whole first word and fit 32 bits: 4294967295 is the largest accepted,
  // and "12a" is refused rather than read as 12. One literal is split before "12" because a hex
  // escape would otherwise swallow those digits.
  const std::pair<std::string, std::optional<std::uint32_t>> cases[] = {
      {"123 456\n", 123u},  {"\n\t 77", 77u},         {"+9", 9u},       {"\xE2\x80\x83" "12", 12u},
      {"4294967295", 4294967295u}, {"4294967296", std::nullopt}, {"", std::nullopt}, {"12a", std::nullopt},
      {"+", std::nullopt},  {"-1", std::nullopt},     {"++1", std::nullopt},
  };
  for (const auto& [text, pid] : cases) EXPECT_EQ(vault::lock::holder_of_text(text), pid) << text;
  EXPECT_EQ(vault::lock::holder(dir / "missing"), std::nullopt);
}

TEST_F(Open, ReadOnlyOpenCreatesNothing) {
  const fs::path root = dir / "typo";
  // A mistyped path must give an error, not a new empty vault.
  auto v = Vault::open_read_only(root);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message(), fmt::format("cannot open the vault {}: No such file or directory (os error 2)",
                                             root.string()));
  EXPECT_FALSE(fs::exists(root));

  fs::create_directories(dir / "plain");
  ASSERT_TRUE(Vault::open_read_only(dir / "plain"));
  // A folder without a state folder can be opened for reading and doesn't gain one by it.
  EXPECT_FALSE(fs::exists(dir / "plain/.vellumtide"));

  scratch::write(dir / "file", "x");
  EXPECT_EQ(Vault::open_read_only(dir / "file").error().os_code(), ENOTDIR);
}

TEST_F(Open, RootIsCanonical) {
  fs::create_directories(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");
  auto rw = Vault::open(dir / "link");
  ASSERT_TRUE(rw);
  // The root is the link's target, not the path passed in. The comparison relies on the scratch
  // path itself holding no links.
  EXPECT_EQ(rw->root(), dir / "real");
  rw = std::unexpected(vault::Error::read_only());
  auto ro = Vault::open_read_only(dir / "link");
  ASSERT_TRUE(ro);
  EXPECT_EQ(ro->root(), dir / "real");
}

TEST_F(Open, FailuresToPrepareNameTheirStep) {
  scratch::write(dir / "file", "x");
  // A regular file stands where a parent folder is needed, so the very first step fails.
  auto under_file = Vault::open(dir / "file/vault");
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error().operation, "create the vault");

  fs::create_directories(dir / "v2");
  scratch::write(dir / "v2/.vellumtide", "not a folder");
  auto state = Vault::open(dir / "v2");
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error().operation, "create the state folder");
  EXPECT_EQ(state.error().path, (dir / "v2/.vellumtide").string());

  fs::create_directories(dir / "v3/.vellumtide/lock");
  // The inner folder keeps the lock path from being removed as an empty folder. Since no process
  // id can be read from it either, the refusal names process 0.
  fs::create_directories(dir / "v3/.vellumtide/lock/inside");
  auto odd = Vault::open(dir / "v3");
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().message(), "the vault is locked by process 0");
}

}  // namespace
