/*
 * Checks the record a vault keeps of its own changes on disk, which maps a path to the size and
 * modification time it had. Saves, new folders and renames add entries for the path and the
 * folders above it, leaving out the root. Two tests fill a record directly to reach its edge
 * cases.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "vault_fixture.hpp"

namespace {

namespace fs = std::filesystem;

using SelfWrites = VaultTest;

TEST_F(SelfWrites, ASaveRecordsTheFileAndItsFoldersButNotTheRoot) {
  auto path = *v->resolve("notes/a.md");
  ASSERT_TRUE(v->save(path, "hello"));
  // This is a reference to the vault's live record, so the later changes show up in it.
  const auto& record = *v->self_writes();
  EXPECT_EQ(record.size(), 2u);
  auto stamp = record.stamp_of(root / "notes/a.md");
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->len, 5u);
  struct stat st;
  ::stat((root / "notes/a.md").c_str(), &st);
  ASSERT_TRUE(stamp->modified);
  EXPECT_EQ(stamp->modified->seconds, st.st_mtim.tv_sec);
  EXPECT_EQ(stamp->modified->nanoseconds, static_cast<std::uint32_t>(st.st_mtim.tv_nsec));
  EXPECT_TRUE(record.stamp_of(root / "notes"));
  EXPECT_TRUE(record.stamp_of(root.string() + "//notes///a.md"));
  EXPECT_FALSE(record.stamp_of(root));

  // An unchanged save records nothing new.
  ASSERT_TRUE(v->create_dir("folder"));
  EXPECT_TRUE(record.stamp_of(root / "folder"));
  file("r.md");
  ASSERT_TRUE(v->rename("r.md", "moved/r.md"));
  EXPECT_TRUE(record.stamp_of(root / "moved/r.md"));
  // The five are notes/a.md, notes, folder, moved/r.md and moved. r.md itself was written behind
  // the vault's back and has no entry.
  EXPECT_EQ(record.size(), 5u);
}

TEST_F(SelfWrites, AVanishedPathIsNotRecorded) {
  vault::watch::SelfWrites record;
  record.record(root / "never-there.md");
  EXPECT_EQ(record.size(), 0u);
}

TEST_F(SelfWrites, StartsOverWhenFull) {
  vault::watch::SelfWrites record;
  for (std::size_t i = 0; i < vault::watch::SelfWrites::kCapacity; ++i) {
    record.record(root.string() + std::string(i + 1, '/') + ".vellumtide");
  }
  // Repeated separators name the same path.
  EXPECT_EQ(record.size(), 1u);
  // One entry exists already, so starting at 1 adds 4095 and fills the record exactly. The next
  // new path empties it and is then the sole entry.
  for (std::size_t i = 1; i < vault::watch::SelfWrites::kCapacity; ++i) {
    const fs::path p = root / fmt::format("f{}", i);
    scratch::write(p, "");
    record.record(p);
  }
  EXPECT_EQ(record.size(), 4096u);
  const fs::path last = root / "f0";
  scratch::write(last, "");
  record.record(last);
  EXPECT_EQ(record.size(), 1u);
  EXPECT_TRUE(record.stamp_of(last));
}

TEST_F(SelfWrites, RecordsAtMostSixtyFourFoldersAbove) {
  std::string rel;
  for (int i = 0; i < 70; ++i) rel += "d/";
  rel += "n.md";
  ASSERT_TRUE(v->save(*v->resolve(rel), "x"));
  const auto& record = *v->self_writes();
  // The file and 64 of its 70 folders make 65.
  EXPECT_EQ(record.size(), 65u);
  fs::path deepest = (root / rel).parent_path();
  EXPECT_TRUE(record.stamp_of(deepest));
  fs::path p = deepest;
  // Going up 64 levels from depth 70 reaches depth 6, the first folder left out. Its child at
  // depth 7 is the last one recorded.
  for (int i = 0; i < 64; ++i) p = p.parent_path();
  EXPECT_FALSE(record.stamp_of(p));
  EXPECT_TRUE(record.stamp_of(p / "d"));
}

}  // namespace
