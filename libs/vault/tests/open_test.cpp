#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "scratch.hpp"
#include "vault/vault.hpp"

namespace {

namespace fs = std::filesystem;
using vault::ErrorKind;
using vault::Vault;

std::uint32_t own_pid() { return static_cast<std::uint32_t>(::getpid()); }

// A process id that no running process has: a child that has already been
// waited for.
std::uint32_t ended_pid() {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return static_cast<std::uint32_t>(child);
}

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
  auto v = Vault::open(root);
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_FALSE(v->read_only());
  EXPECT_TRUE(fs::is_directory(root / ".vellumtide"));
  const std::string line = scratch::read(lock_of(root));
  EXPECT_TRUE(line.starts_with(fmt::format("{} ", own_pid()))) << line;
  EXPECT_TRUE(line.ends_with("\n"));
  EXPECT_EQ(scratch::mode_of(lock_of(root)), 0644u);
  EXPECT_EQ(vault::lock::holder(lock_of(root)), own_pid());
}

TEST_F(Open, ALiveHolderLocksTheVaultThisProcessIncluded) {
  const fs::path root = dir / "vault";
  auto first = Vault::open(root);
  ASSERT_TRUE(first);
  auto second = Vault::open(root);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, ErrorKind::Locked);
  EXPECT_EQ(second.error().message(), fmt::format("the vault is locked by process {}", own_pid()));

  // A read-only open runs beside the writer and leaves its lock alone.
  auto reader = Vault::open_read_only(root);
  ASSERT_TRUE(reader);
  EXPECT_TRUE(reader->read_only());
  EXPECT_FALSE(reader->lock());
  reader = std::unexpected(vault::Error::read_only());
  EXPECT_EQ(vault::lock::holder(lock_of(root)), own_pid());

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
  if (child == 0) {
    char c;
    ::close(hold[1]);
    ssize_t ignored = ::read(hold[0], &c, 1);
    (void)ignored;
    ::_exit(0);
  }
  ::close(hold[0]);
  for (const auto& content : {fmt::format("{} 1700000000\n", child), fmt::format("  +{}\n", child)}) {
    scratch::write(lock_of(root), content);
    auto v = Vault::open(root);
    ASSERT_FALSE(v) << content;
    EXPECT_EQ(v.error().kind, ErrorKind::Locked);
    EXPECT_EQ(v.error().pid, static_cast<std::uint32_t>(child));
    EXPECT_EQ(scratch::read(lock_of(root)), content);
  }
  ::close(hold[1]);
  ::waitpid(child, nullptr, 0);
}

TEST_F(Open, StaleOrForeignLocksAreTakenOver) {
  const fs::path root = dir / "vault";
  fs::create_directories(root / ".vellumtide");
  const std::string stale[] = {fmt::format("{} 1700000000\n", ended_pid()), "", "pid 12", "-5", "4294967296",
                               "\xFF\xFE"};
  for (const auto& content : stale) {
    scratch::write(lock_of(root), content);
    {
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
  scratch::write(lock_of(root), "1 0\n");
  v = std::unexpected(vault::Error::read_only());
  EXPECT_EQ(scratch::read(lock_of(root)), "1 0\n");
}

TEST_F(Open, HolderReadsTheFirstWord) {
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
  auto v = Vault::open_read_only(root);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message(), fmt::format("cannot open the vault {}: No such file or directory (os error 2)",
                                             root.string()));
  EXPECT_FALSE(fs::exists(root));

  fs::create_directories(dir / "plain");
  ASSERT_TRUE(Vault::open_read_only(dir / "plain"));
  EXPECT_FALSE(fs::exists(dir / "plain/.vellumtide"));

  scratch::write(dir / "file", "x");
  EXPECT_EQ(Vault::open_read_only(dir / "file").error().os_code(), ENOTDIR);
}

TEST_F(Open, RootIsCanonical) {
  fs::create_directories(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");
  auto rw = Vault::open(dir / "link");
  ASSERT_TRUE(rw);
  EXPECT_EQ(rw->root(), dir / "real");
  rw = std::unexpected(vault::Error::read_only());
  auto ro = Vault::open_read_only(dir / "link");
  ASSERT_TRUE(ro);
  EXPECT_EQ(ro->root(), dir / "real");
}

TEST_F(Open, FailuresToPrepareNameTheirStep) {
  scratch::write(dir / "file", "x");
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
  fs::create_directories(dir / "v3/.vellumtide/lock/inside");
  auto odd = Vault::open(dir / "v3");
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().message(), "the vault is locked by process 0");
}

}  // namespace
