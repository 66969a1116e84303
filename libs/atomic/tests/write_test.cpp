/*
 * Exercises single-file replacement against a real scratch folder, checking contents, modes, error
 * texts and the names left behind. Most tests go through save or save_copy, which run the writer
 * once with no repeated rename; FaultyFs stands in where a step has to fail on demand. A write
 * goes through a temporary file that is synced and then renamed over the target, so a failure
 * before the rename must leave the old bytes and no extra name. The closing folder listings catch
 * a forgotten temporary file.
 */
#include "atomic/write.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "atomic/messages.hpp"
#include "scratch.hpp"

namespace {

using quarn_atomic::Error;
using quarn_atomic::ErrorKind;
namespace fs = std::filesystem;

// With both numbers at zero a refused rename is not tried again, so a failing save returns at
// once.
std::expected<void, Error> save(const fs::path& p, std::string_view bytes) {
  quarn_atomic::RealFs real;
  return quarn_atomic::atomic_write_custom(real, 0, 0, p, bytes);
}

// Directory iteration has no defined order, so the names are sorted to compare with a literal
// list. Temporary files would show up here as well, because hidden names are not skipped.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The real file system with failures put in on request.
class FaultyFs : public quarn_atomic::AtomicFs {
 public:
  // For the create, sync and permissions fields, zero passes the call on to the real file system
  // and any other value is returned as the error on each call.
  int create_errno = 0;
  int sync_errno = 0;
  int permissions_errno = 0;
  int rename_errno = 0;
  // Unlike the other failures this one runs out: it drops by one with each refused rename, and
  // once it reaches zero the renames are real. With 2, the third attempt goes through.
  int rename_failures = 0;  // how many renames fail with rename_errno
  // Counts attempts, refused ones included, so a test can tell how often the writer tried.
  int renames = 0;
  std::vector<fs::path> removed;

  std::expected<quarn_atomic::File, Error> create_new(const fs::path& p) override {
    if (create_errno) return std::unexpected(Error::os(create_errno));
    return real.create_new(p);
  }
  std::expected<void, Error> sync(quarn_atomic::File& f) override {
    if (sync_errno) return std::unexpected(Error::os(sync_errno));
    return real.sync(f);
  }
  std::expected<void, Error> rename(const fs::path& a, const fs::path& b) override {
    ++renames;
    if (rename_failures > 0) {
      --rename_failures;
      return std::unexpected(Error::os(rename_errno));
    }
    return real.rename(a, b);
  }
  std::expected<void, Error> hard_link(const fs::path& a, const fs::path& b) override { return real.hard_link(a, b); }
  std::expected<void, Error> remove(const fs::path& p) override {
    // Noted before the real removal, so the list shows what was asked for even if the removal
    // itself fails.
    removed.push_back(p);
    return real.remove(p);
  }
  std::expected<void, Error> sync_dir(const fs::path& p) override { return real.sync_dir(p); }
  std::expected<void, Error> set_permissions(quarn_atomic::File& f, mode_t m) override {
    if (permissions_errno) return std::unexpected(Error::os(permissions_errno));
    return real.set_permissions(f, m);
  }

 private:
  quarn_atomic::RealFs real;
};

class AtomicWrite : public ::testing::Test {
 protected:
  // The umask belongs to the whole process and affects the mode of created files and folders.
  // Fixing it at 022 makes the expected modes independent of the environment, and TearDown puts
  // the old value back for later tests.
  void SetUp() override { old_umask = ::umask(022); }
  void TearDown() override { ::umask(old_umask); }
  scratch::Dir dir;
  mode_t old_umask = 0;
};

TEST_F(AtomicWrite, CreatesNewFilesOwnerOnlyAndKeepsTheModeOfReplacedOnes) {
  ASSERT_TRUE(save(dir / "new.md", "hello"));
  EXPECT_EQ(scratch::read(dir / "new.md"), "hello");
  // An ordinary create with mode 0666 under umask 022 would give 0644, so 0600 shows that the
  // writer asks for a private file itself.
  EXPECT_EQ(scratch::mode_of(dir / "new.md"), 0600u);

  scratch::write(dir / "old.md", "old content");
  ::chmod((dir / "old.md").c_str(), 0644);
  ASSERT_TRUE(save(dir / "old.md", "new"));
  EXPECT_EQ(scratch::read(dir / "old.md"), "new");
  // The replacement is a different file renamed into place, so the old mode survives only because
  // it is put on the new file.
  EXPECT_EQ(scratch::mode_of(dir / "old.md"), 0644u);

  // Empty contents are a valid save that leaves an empty file, not a request to do nothing.
  ASSERT_TRUE(save(dir / "old.md", ""));
  EXPECT_EQ(scratch::read(dir / "old.md"), "");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"new.md", "old.md"}));
}

TEST_F(AtomicWrite, DropsSetUserAndGroupIdButKeepsTheStickyBit) {
  scratch::write(dir / "tool", "x");
  ::chmod((dir / "tool").c_str(), 07755);
  ASSERT_TRUE(save(dir / "tool", "y"));
  // 07755 is set-user-ID 04000, set-group-ID 02000, sticky 01000 and 0755. Taking off the first
  // two leaves 01755.
  EXPECT_EQ(scratch::mode_of(dir / "tool"), 01755u);
}

// Renaming over the link itself would turn it into a plain file and leave the real one stale. The
// chain mixes a relative link, resolved from the folder that holds it, with an absolute one.
TEST_F(AtomicWrite, ReplacesTheFileAtTheEndOfALinkChain) {
  scratch::write(dir / "real.md", "before");
  fs::create_symlink("real.md", dir / "l1");
  fs::create_symlink(dir / "l1", dir / "l2");
  ASSERT_TRUE(save(dir / "l2", "after"));
  EXPECT_EQ(scratch::read(dir / "real.md"), "after");
  EXPECT_TRUE(fs::is_symlink(dir / "l1"));
  EXPECT_TRUE(fs::is_symlink(dir / "l2"));

  // A link whose target does not exist yet is followed too: the file is made where the link
  // points, and the link stays a link.
  fs::create_symlink("sub/target.md", dir / "dangling");
  fs::create_directory(dir / "sub");
  ASSERT_TRUE(save(dir / "dangling", "made"));
  EXPECT_EQ(scratch::read(dir / "sub/target.md"), "made");
  EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
}

TEST_F(AtomicWrite, FollowsThirtyNineLinksAndRefusesTheFortieth) {
  // Builds prefix0 as a plain file and links 1 to n, each pointing to the one before, and returns
  // the last. Opening a39 thus passes through 39 links before it reaches a0.
  auto chain = [&](const std::string& prefix, int links) {
    scratch::write(dir / (prefix + "0"), "end");
    for (int i = 1; i <= links; ++i) fs::create_symlink(prefix + std::to_string(i - 1), dir / (prefix + std::to_string(i)));
    return dir / (prefix + std::to_string(links));
  };
  fs::path ok = chain("a", 39);
  ASSERT_TRUE(save(ok, "through"));
  EXPECT_EQ(scratch::read(dir / "a0"), "through");

  fs::path too_long = chain("b", 40);
  auto r = save(too_long, "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::InvalidInput);
  // The message names the path the caller gave, not the link at which the walk stopped.
  EXPECT_EQ(r.error().text, fmt::format("cannot save {}: too many levels of symbolic links", too_long.string()));
  EXPECT_EQ(scratch::read(dir / "b0"), "end");
}

// There was no original here, so saying that it was not changed would mislead. The text names the
// missing folder as well as the file.
TEST_F(AtomicWrite, MissingFolderIsReportedWithoutTheUnchangedRemark) {
  fs::path target = dir / "nope" / "a.md";
  auto r = save(target, "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(r.error().text, fmt::format("cannot save {}: the folder {} does not exist (No such file or directory (os "
                                        "error 2))",
                                        target.string(), (dir / "nope").string()));
}

// The folder passes the earlier steps, and rename then refuses to put a plain file over it with
// EISDIR. By then the temporary file exists, so the listing proves that it was removed again.
TEST_F(AtomicWrite, TargetThatIsAFolderFailsAtTheRenameAndLeavesNoTemporaryFile) {
  fs::create_directory(dir / "folder.md");
  auto r = save(dir / "folder.md", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, fmt::format("cannot save {}: Is a directory (os error 21); the original file was not changed",
                                        (dir / "folder.md").string()));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"folder.md"}));
}

// Rename needs write permission on the folder, not on the file, so a read-only file would be
// replaced unless the writer checks it first.
TEST_F(AtomicWrite, UnwritableFileOrFolderIsRefusedBeforeAnythingIsCreated) {
  scratch::write(dir / "locked.md", "keep");
  ::chmod((dir / "locked.md").c_str(), 0444);
  fs::create_directory(dir / "closed");
  ::chmod((dir / "closed").c_str(), 0755);

  // Root is not held back by permission bits, so the saves run as an unprivileged user. Only the
  // first message has the remark about the original, since closed/new.md never existed.
  std::string out = scratch::as_nobody([&] {
    auto a = save(dir / "locked.md", "change");
    auto b = save(dir / "closed" / "new.md", "x");
    return (a ? std::string("saved") : a.error().text) + "\n" + (b ? std::string("saved") : b.error().text);
  });
  EXPECT_EQ(out, fmt::format("cannot save {0}/locked.md: the file is read-only (Permission denied (os error 13)); the "
                             "original file was not changed\n"
                             "cannot save {0}/closed/new.md: the folder {0}/closed is not writable (Permission denied "
                             "(os error 13))",
                             dir.path().string()));
  EXPECT_EQ(scratch::read(dir / "locked.md"), "keep");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"closed", "locked.md"}));
}

// Each create reports that the name is taken, so the writer has to stop on its own; without a
// limit this test would never end. The error names the folder, as no temporary name in it could be
// used.
TEST_F(AtomicWrite, GivesUpAfterEightTakenTemporaryNames) {
  FaultyFs faulty;
  faulty.create_errno = EEXIST;
  auto r = quarn_atomic::atomic_write_custom(faulty, 0, 0, dir / "a.md", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::AlreadyExists);
  EXPECT_EQ(r.error().text, fmt::format("{}: could not create a temporary file", dir.path().string()));
}

TEST_F(AtomicWrite, FailuresAfterTheTemporaryFileRemoveItAndLeaveTheTarget) {
  scratch::write(dir / "a.md", "original");
  const std::string p = (dir / "a.md").string();
  struct Case {
    const char* what;
    // A pointer to member lets each row choose which failure to switch on in a fresh FaultyFs, so
    // no fault carries over to the next row.
    int FaultyFs::*field;
    int err;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"sync", &FaultyFs::sync_errno, ENOSPC,
       fmt::format("cannot save {}: the disk is full (No space left on device (os error 28)); the original file was not "
                   "changed",
                   p)},
      {"permissions", &FaultyFs::permissions_errno, EPERM,
       fmt::format("cannot save {}: the new file cannot be given the original's permissions (Operation not permitted "
                   "(os error 1)); the original file was not changed",
                   p)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FaultyFs faulty;
    faulty.*(c.field) = c.err;
    auto r = quarn_atomic::atomic_write_custom(faulty, 0, 0, dir / "a.md", "replacement");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, c.err);
    EXPECT_EQ(r.error().text, c.message);
    // Exactly one removal: the temporary file is cleaned up once and nothing else is deleted.
    EXPECT_EQ(faulty.removed.size(), 1u);
    EXPECT_EQ(scratch::read(dir / "a.md"), "original");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.md"}));
  }
}

// Three runs share one folder: refusals that end in time, refusals that outlast the attempts, and
// an error that waiting cannot cure.
TEST_F(AtomicWrite, RetriesTheRenameOnlyWhileItIsRefusedForPermission) {
  scratch::write(dir / "a.md", "original");
  {
    FaultyFs faulty;
    faulty.rename_errno = EACCES;
    faulty.rename_failures = 2;
    ASSERT_TRUE(quarn_atomic::atomic_write_custom(faulty, 1, 3, dir / "a.md", "second try"));
    // Two refused attempts and the one that succeeds make three renames, within the retries
    // allowed by the argument 3.
    EXPECT_EQ(faulty.renames, 3);
    EXPECT_EQ(scratch::read(dir / "a.md"), "second try");
  }
  {
    FaultyFs faulty;
    faulty.rename_errno = EACCES;
    faulty.rename_failures = 100;
    auto r = quarn_atomic::atomic_write_custom(faulty, 0, 0, dir / "a.md", "never");
    ASSERT_FALSE(r);
    // With no retries allowed, the first refusal is final, however many more are queued.
    EXPECT_EQ(faulty.renames, 1);
    EXPECT_EQ(r.error().text,
              fmt::format("cannot save {}: the file is locked or read-only (Permission denied (os error 13)); the "
                          "original file was not changed",
                          (dir / "a.md").string()));
  }
  {
    FaultyFs faulty;
    faulty.rename_errno = EXDEV;
    faulty.rename_failures = 1;
    auto r = quarn_atomic::atomic_write_custom(faulty, 0, 5, dir / "b.md", "new");
    ASSERT_FALSE(r);
    // Five retries are allowed, yet EXDEV ends the save after one rename, because the two volumes
    // will not become one by waiting.
    EXPECT_EQ(faulty.renames, 1);
    EXPECT_EQ(r.error().kind, ErrorKind::CrossesDevices);
    EXPECT_EQ(r.error().text, fmt::format("cannot save {}: the temporary file is on a different volume than the "
                                          "destination (Invalid cross-device link (os error 18))",
                                          (dir / "b.md").string()));
  }
  // The text comes from the first run: the failed second run left it alone, and the third never
  // made b.md.
  EXPECT_EQ(scratch::read(dir / "a.md"), "second try");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.md"}));
}

TEST(TempName, KeepsTheFirstSixtyFourCharactersAndStaysAValidName) {
  const std::string prefix = fmt::format(".{}-", ::getpid());
  // Checks the ending and the 255-byte limit, then returns the part of the original name that was
  // kept. In ".a.md.123-0.quarn_tmp" with process id 123, ".123-" is found at 5, so substr(1, 4)
  // gives "a.md". Searching from the right keeps a similar piece inside the name from matching
  // first.
  auto shape = [&](const std::string& name) {
    std::string t = quarn_atomic::temp_name(name);
    EXPECT_TRUE(t.ends_with(".quarn_tmp")) << t;
    EXPECT_LE(t.size(), 255u) << t;
    const std::size_t at = t.rfind(prefix);
    EXPECT_NE(at, std::string::npos) << t;
    return t.substr(1, at - 1);
  };
  EXPECT_EQ(shape("a.md"), "a.md");
  EXPECT_EQ(shape(std::string(100, 'x')), std::string(64, 'x'));
  std::string accented;
  for (int i = 0; i < 70; ++i) accented += "\xC3\xA9";
  // The limit counts characters, not bytes: 64 of the 70 two-byte letters are kept, which is 128
  // bytes.
  EXPECT_EQ(shape(accented), accented.substr(0, 128));
  // 63 four-byte characters fill a 252-byte name; the temporary name is cut
  // shorter so that it still fits in a folder entry.
  std::string wide;
  for (int i = 0; i < 63; ++i) wide += "\xF0\x9F\x98\x80";
  std::string kept = shape(wide);
  // A length divisible by 4 means that the cut fell between characters, not inside one.
  EXPECT_EQ(kept.size() % 4, 0u);
  EXPECT_EQ(wide.compare(0, kept.size(), kept), 0);

  // Two calls for the same name in one process must differ, or two saves of one file could meet on
  // the same temporary file.
  const std::string a = quarn_atomic::temp_name("n"), b = quarn_atomic::temp_name("n");
  EXPECT_NE(a, b);
}

// Large contents are written a mebibyte at a time: every byte must land in
// its place whatever the size's remainder, replacing a larger file or not.
TEST_F(AtomicWrite, LargeContentsArriveWholeAroundEveryMebibyte) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  std::string pattern(3 * kMiB + 1, '\0');
  // Neighbouring letters are 7 apart, and every 4099 bytes the step is 8: index 4098 gives 'i' and
  // 4099 gives 'q'. The shift breaks the 26-byte cycle, so a block written at the wrong offset is
  // unlikely to match by chance.
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>('a' + (i * 7 + i / 4099) % 26);
  scratch::write(dir / "big.md", pattern);
  // Sizes just below, at and above a whole mebibyte cover short, full and one-byte last pieces.
  // The final 5 replaces more than three mebibytes, so no old tail may remain.
  for (std::size_t size : {kMiB - 1, kMiB, kMiB + 1, 2 * kMiB, 3 * kMiB + 1, std::size_t{5}}) {
    const std::string_view bytes = std::string_view(pattern).substr(0, size);
    ASSERT_TRUE(save(dir / "big.md", bytes)) << size;
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text.
    EXPECT_TRUE(scratch::read(dir / "big.md") == bytes) << size;
  }
  quarn_atomic::RealFs real;
  ASSERT_TRUE(quarn_atomic::atomic_create(real, dir / "new.md", pattern));
  EXPECT_TRUE(scratch::read(dir / "new.md") == pattern);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"big.md", "new.md"}));
}

// Saves the first size bytes of the open descriptor source followed by tail, again without
// repeating a refused rename.
std::expected<void, quarn_atomic::CopyFailure> save_copy(quarn_atomic::AtomicFs& fs, const fs::path& p, int source,
                                                         std::uint64_t size, std::string_view tail) {
  return quarn_atomic::atomic_write_copy(fs, 0, 0, p, {source, size}, tail);
}

// A copied head goes a mebibyte at a time too. The file may be its own
// source, as when a line is added to it; a source that ends before the size
// given is copied as far as it goes; one on another file system is copied
// through memory.
TEST_F(AtomicWrite, CopiedContentsArriveWholeAroundEveryMebibyte) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  std::string pattern(3 * kMiB + 1, '\0');
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>('a' + (i * 7 + i / 4099) % 26);
  scratch::write(dir / "src.md", pattern);
  quarn_atomic::RealFs real;
  const quarn_atomic::File src(::open((dir / "src.md").c_str(), O_RDONLY | O_CLOEXEC));
  // One descriptor serves all the rounds, so each copy must start at the first byte wherever an
  // earlier one stopped. Size 0 leaves only the tail; 4 MiB is more than the source holds, and
  // substr shortens the expected text in the same way.
  for (std::size_t size : {std::size_t{0}, kMiB - 1, kMiB, kMiB + 1, 3 * kMiB + 1, 4 * kMiB}) {
    ASSERT_TRUE(save_copy(real, dir / "out.md", src.fd(), size, "tail")) << size;
    EXPECT_TRUE(scratch::read(dir / "out.md") == pattern.substr(0, size) + "tail") << size;
  }

  std::string grown = pattern.substr(0, kMiB + 1);
  scratch::write(dir / "self.md", grown);
  for (const char* line : {"+1\n", "+2\n"}) {
    // Opened afresh in each round, because the save renames a new file over self.md and an older
    // descriptor would still refer to the replaced one.
    const quarn_atomic::File self(::open((dir / "self.md").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(save_copy(real, dir / "self.md", self.fd(), grown.size(), line));
    grown += line;
    EXPECT_TRUE(scratch::read(dir / "self.md") == grown);
  }

  // A memfd has no entry in any folder, so it gives a source outside the scratch folder and does
  // not appear in the listing below.
  const quarn_atomic::File memory(::memfd_create("source", MFD_CLOEXEC));
  ASSERT_TRUE(memory.is_open());
  ASSERT_TRUE(quarn_atomic::write_all(memory.fd(), pattern));
  ASSERT_TRUE(save_copy(real, dir / "out.md", memory.fd(), pattern.size(), "!"));
  EXPECT_TRUE(scratch::read(dir / "out.md") == pattern + "!");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"out.md", "self.md", "src.md"}));
}

TEST_F(AtomicWrite, ACopyTellsASourceThatCannotBeReadFromAFailedWrite) {
  scratch::write(dir / "a.md", "original");
  fs::create_directory(dir / "folder");
  quarn_atomic::RealFs real;
  // A folder can be opened for reading, but reading bytes from it fails with EISDIR, which gives a
  // source error without any fake.
  const quarn_atomic::File folder(::open((dir / "folder").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  auto unread = save_copy(real, dir / "a.md", folder.fd(), 8, "x");
  ASSERT_FALSE(unread);
  EXPECT_TRUE(unread.error().reading);
  EXPECT_EQ(unread.error().error.code, EISDIR);

  FaultyFs faulty;
  // Here the source reads well and the sync of the new file fails, so reading must be false and
  // the text is the one an ordinary save gives.
  faulty.sync_errno = ENOSPC;
  const quarn_atomic::File src(::open((dir / "a.md").c_str(), O_RDONLY | O_CLOEXEC));
  auto unsynced = save_copy(faulty, dir / "a.md", src.fd(), 8, "x");
  ASSERT_FALSE(unsynced);
  EXPECT_FALSE(unsynced.error().reading);
  EXPECT_EQ(unsynced.error().error.text,
            fmt::format("cannot save {}: the disk is full (No space left on device (os error 28)); the original file "
                        "was not changed",
                        (dir / "a.md").string()));
  EXPECT_EQ(scratch::read(dir / "a.md"), "original");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.md", "folder"}));
}

// The name takes 252 of the 255 bytes allowed, so adding the temporary marks to it uncut would
// make the create fail although the target name itself is valid.
TEST_F(AtomicWrite, WritesAFileWhoseNameIsAsLongAsAllowed) {
  std::string wide;
  for (int i = 0; i < 63; ++i) wide += "\xF0\x9F\x98\x80";
  ASSERT_TRUE(save(dir / wide, "ok"));
  EXPECT_EQ(scratch::read(dir / wide), "ok");
}

TEST(Split, RefusesPathsWithoutAFileName) {
  // Each of these ends in nothing, "." or "..", so there is no name to rename a file to.
  for (const char* p : {"", "/", ".", "a/..", "a/"}) {
    auto r = quarn_atomic::split(p, p);
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error().kind, ErrorKind::InvalidInput);
    EXPECT_EQ(r.error().text, fmt::format("{}: not a file path", p));
  }
  auto plain = quarn_atomic::split("a.md", "a.md");
  ASSERT_TRUE(plain);
  // A bare name gets "." as its folder, never an empty path, which could not be opened.
  EXPECT_EQ(plain->folder, ".");
  EXPECT_EQ(plain->name, "a.md");
  auto bad = quarn_atomic::split("d/\xFFx", "d/\xFFx");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->folder, "d");
  // Only the name is turned into valid UTF-8, so it may differ from the bytes on disk and cannot
  // be used to find the file again.
  EXPECT_EQ(bad->name, "\xEF\xBF\xBDx");
}

TEST_F(AtomicWrite, CheckWritableNeverBlocksOnAPipe) {
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
  auto r = quarn_atomic::check_writable(dir / "pipe");
  ASSERT_FALSE(r);
  // Opening a pipe for writing waits until a reader appears; a non-blocking open fails at once
  // with ENXIO instead. A blocking check would hang the test here.
  EXPECT_EQ(r.error().code, ENXIO);
  auto missing = quarn_atomic::check_writable(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
  scratch::write(dir / "f", "");
  EXPECT_TRUE(quarn_atomic::check_writable(dir / "f"));
  EXPECT_EQ(scratch::read(dir / "f"), "");
}

// These are the refusals after which a rename may be tried again. A read-only file system shares
// the "not writable" wording in write_error but is not one of them.
TEST(TransientLock, IsOnlyPermissionDenied) {
  EXPECT_TRUE(quarn_atomic::is_transient_lock(Error::os(EACCES)));
  EXPECT_TRUE(quarn_atomic::is_transient_lock(Error::os(EPERM)));
  EXPECT_FALSE(quarn_atomic::is_transient_lock(Error::os(EEXIST)));
  EXPECT_FALSE(quarn_atomic::is_transient_lock(Error::os(EROFS)));
}

}  // namespace
