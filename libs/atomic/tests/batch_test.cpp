// Replacing several files as one step: every new text on disk before the
// first replacement, nothing replaced when a file cannot be staged, and the
// files before a failed rename replaced, none after it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "atomic/batch.hpp"
#include "atomic/write.hpp"
#include "scratch.hpp"

namespace {

namespace fs = std::filesystem;
using quarn_atomic::Error;

// The real file system, refusing the `fail_at`-th rename (counted from 0).
class FailingRename final : public quarn_atomic::AtomicFs {
 public:
  explicit FailingRename(int fail_at) : fail_at_(fail_at) {}
  std::expected<quarn_atomic::File, Error> create_new(const fs::path& p) override { return real_.create_new(p); }
  std::expected<void, Error> sync(quarn_atomic::File& f) override { return real_.sync(f); }
  std::expected<void, Error> rename(const fs::path& a, const fs::path& b) override {
    if (renames_++ == fail_at_) return std::unexpected(Error::os(EIO));
    return real_.rename(a, b);
  }
  std::expected<void, Error> hard_link(const fs::path& a, const fs::path& b) override { return real_.hard_link(a, b); }
  std::expected<void, Error> remove(const fs::path& p) override { return real_.remove(p); }
  std::expected<void, Error> sync_dir(const fs::path& p) override { return real_.sync_dir(p); }
  std::expected<void, Error> set_permissions(quarn_atomic::File& f, mode_t m) override {
    return real_.set_permissions(f, m);
  }

 private:
  quarn_atomic::RealFs real_;
  int fail_at_;
  int renames_ = 0;
};

std::size_t temp_files(const fs::path& dir) {
  std::size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (quarn_atomic::temp_owner(e.path().filename().native())) ++n;
  }
  return n;
}

TEST(WriteAll, ReplacesEveryFileAndLeavesNoTemporaryFile) {
  scratch::Dir dir;
  scratch::write(dir / "a.md", "old a");
  ::chmod((dir / "a.md").c_str(), 0640);
  const std::vector<quarn_atomic::BatchItem> items = {
      {dir / "a.md", "new a"}, {dir / "sub/b.md", "new b"}, {dir / "c.md", ""}};
  fs::create_directories(dir / "sub");
  quarn_atomic::RealFs fs;
  ASSERT_TRUE(quarn_atomic::atomic_write_all(fs, items).has_value());
  EXPECT_EQ(scratch::read(dir / "a.md"), "new a");
  EXPECT_EQ(scratch::mode_of(dir / "a.md"), 0640u);
  EXPECT_EQ(scratch::read(dir / "sub/b.md"), "new b");
  EXPECT_TRUE(fs::exists(dir / "c.md"));
  EXPECT_EQ(temp_files(dir.path()), 0u);
}

TEST(WriteAll, FailuresReplaceNothingBeforeTheRenamesAndStopAtTheFailedOne) {
  for (int fail_at : {0, 1, 2}) {
    scratch::Dir dir;
    for (const char* n : {"a.md", "b.md", "c.md"}) scratch::write(dir / n, "old");
    const std::vector<quarn_atomic::BatchItem> items = {{dir / "a.md", "new"}, {dir / "b.md", "new"}, {dir / "c.md", "new"}};
    FailingRename fs(fail_at);
    // Each item is reported as soon as it is replaced.
    std::vector<std::size_t> reported;
    auto r = quarn_atomic::atomic_write_all(fs, items, [&](std::size_t k) {
      reported.push_back(k);
      EXPECT_EQ(scratch::read(items[k - 1].path), "new") << k;
      if (k < items.size()) {
        EXPECT_EQ(scratch::read(items[k].path), "old") << k;
      }
    });
    ASSERT_FALSE(r.has_value());
    std::vector<std::size_t> expected;
    for (int k = 1; k <= fail_at; ++k) expected.push_back(static_cast<std::size_t>(k));
    EXPECT_EQ(reported, expected);
    EXPECT_EQ(r.error().done, static_cast<std::size_t>(fail_at));
    EXPECT_EQ(r.error().failed, static_cast<std::size_t>(fail_at));
    const char* names[] = {"a.md", "b.md", "c.md"};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(scratch::read(dir / names[i]), i < fail_at ? "new" : "old") << fail_at;
    EXPECT_EQ(temp_files(dir.path()), 0u);
  }
  // A file that cannot be staged (its folder is missing) stops the batch
  // before anything is replaced.
  scratch::Dir dir;
  scratch::write(dir / "a.md", "old");
  quarn_atomic::RealFs fs;
  bool reported = false;
  auto r = quarn_atomic::atomic_write_all(fs, {{dir / "a.md", "new"}, {dir / "missing/b.md", "new"}},
                                          [&](std::size_t) { reported = true; });
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(reported);
  EXPECT_EQ(r.error().done, 0u);
  EXPECT_EQ(r.error().failed, 1u);
  EXPECT_EQ(scratch::read(dir / "a.md"), "old");
  EXPECT_EQ(temp_files(dir.path()), 0u);

  // So in a batch large enough to be staged on several threads: the first
  // item that cannot be staged is the one reported.
  scratch::Dir large;
  std::vector<quarn_atomic::BatchItem> many;
  for (int i = 0; i < 300; ++i) {
    const bool missing = i == 120 || i == 250 || i == 299;
    if (!missing) scratch::write(large / fmt::format("{}.md", i), "old");
    many.push_back({large / fmt::format("{}{}.md", missing ? "missing/" : "", i), "new"});
  }
  auto failed = quarn_atomic::atomic_write_all(fs, many);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().done, 0u);
  EXPECT_EQ(failed.error().failed, 120u);
  for (int i = 0; i < 300; i += 7) {
    if (i != 120 && i != 250) {
      EXPECT_EQ(scratch::read(large / fmt::format("{}.md", i)), "old") << i;
    }
  }
  EXPECT_EQ(temp_files(large.path()), 0u);
}

std::size_t open_files() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// The old files are held open while a large batch renames over them and
// let go in groups: every file is replaced, the old bytes survive under
// another link, and nothing stays open, whether the batch ends or fails.
TEST(WriteAll, LargeBatchesReplaceEveryFileAndKeepNoFileOpen) {
  for (int fail_at : {-1, 300}) {
    scratch::Dir dir;
    constexpr int kFiles = 700;
    std::vector<std::string> texts;
    std::vector<quarn_atomic::BatchItem> items;
    for (int i = 0; i < kFiles; ++i) scratch::write(dir / fmt::format("{}.md", i), fmt::format("old {}", i));
    fs::create_hard_link(dir / "5.md", dir / "kept.md");
    texts.reserve(kFiles);
    for (int i = 0; i < kFiles; ++i) texts.push_back(fmt::format("new {}", i));
    for (int i = 0; i < kFiles; ++i) items.push_back({dir / fmt::format("{}.md", i), texts[i]});
    const std::size_t before = open_files();
    FailingRename fs(fail_at);
    auto r = quarn_atomic::atomic_write_all(fs, items);
    EXPECT_EQ(r.has_value(), fail_at < 0);
    const int done = fail_at < 0 ? kFiles : fail_at;
    for (int i = 0; i < kFiles; ++i) {
      EXPECT_EQ(scratch::read(dir / fmt::format("{}.md", i)), fmt::format("{} {}", i < done ? "new" : "old", i)) << i;
    }
    EXPECT_EQ(scratch::read(dir / "kept.md"), "old 5");
    EXPECT_EQ(open_files(), before) << fail_at;
    EXPECT_EQ(temp_files(dir.path()), 0u);
  }
}

TEST(TempOwner, ReadsOnlyTheWritersPattern) {
  const std::pair<std::string, std::optional<std::uint32_t>> cases[] = {
      {quarn_atomic::temp_name("note.md"), static_cast<std::uint32_t>(::getpid())},
      {".a.md.123-0.quarn_tmp", 123u},
      {".lock.4294967295-7.quarn_tmp", 4294967295u},
      {"..123-0.quarn_tmp", std::nullopt},        // no name
      {"a.md.123-0.quarn_tmp", std::nullopt},     // not hidden
      {".a.md.123-.quarn_tmp", std::nullopt},
      {".a.md.-1.quarn_tmp", std::nullopt},
      {".a.md.12x-1.quarn_tmp", std::nullopt},
      {".a.md.4294967296-1.quarn_tmp", std::nullopt},
      {".a.md.123-0.quarn_tmp.md", std::nullopt},
      {".a.md.123-0.tmp", std::nullopt},
  };
  for (const auto& [name, pid] : cases) EXPECT_EQ(quarn_atomic::temp_owner(name), pid) << name;
}

}  // namespace
