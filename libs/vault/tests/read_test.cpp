/*
 * Checks reading files through a vault and through the free function read_file. Contents must come
 * back byte for byte up to a size limit, and whatever isn't a readable regular file must give an
 * error that names the failed step. The fixture's vault is open for writing throughout, and
 * read-only access is tried beside it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "vault_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using vault::ErrorKind;

using Read = VaultTest;

TEST_F(Read, ReadsUpToTheLimitAndRefusesMore) {
  // The limit itself is still allowed: 67108864 bytes can be read, and the one byte appended below
  // makes 67108865, which is refused.
  const std::string at_limit(vault::kReadLimit, 'a');
  file("big.md", at_limit);
  auto ok = v->read("big.md");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->size(), vault::kReadLimit);

  {
    std::ofstream grow(root / "big.md", std::ios::app | std::ios::binary);
    grow << 'b';
  }
  auto over = v->read("big.md");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, ErrorKind::TooLarge);
  EXPECT_EQ(over.error().message(), fmt::format("{} is 67108865 bytes, over the 67108864 byte read limit",
                                                (root / "big.md").string()));
}

TEST_F(Read, ReturnsTheBytesAsTheyAre) {
  // The length is given because the text holds a NUL. Line ends and bytes that are not UTF-8 must
  // pass unchanged too.
  const std::string bytes("a\0b\xFF\r\n", 6);
  file("n.md", bytes);
  file("empty.md", "");
  EXPECT_EQ(*v->read("n.md"), bytes);
  EXPECT_EQ(*v->read("empty.md"), "");
  file(".obsidian/types.json", "{\"types\":{}}");
  auto ro = vault::Vault::open_read_only(root);
  ASSERT_TRUE(ro);
  EXPECT_EQ(*ro->read(".obsidian/types.json"), "{\"types\":{}}");
}

TEST_F(Read, OnlyRegularFilesAreRead) {
  ASSERT_EQ(::mkfifo((root / "pipe.md").c_str(), 0644), 0);
  fs::create_directory(root / "folder.md");
  // A pipe with no writer would block an ordinary open forever.
  auto pipe = v->read("pipe.md");
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error().operation, "read");
  auto folder = v->read("folder.md");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message(), fmt::format("cannot read {}: Is a directory (os error 21)",
                                                  (root / "folder.md").string()));
  // A missing file fails one step earlier than the folder, at "stat" rather than "read".
  auto missing = v->read("missing.md");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().operation, "stat");
  EXPECT_EQ(missing.error().os_code(), ENOENT);
  EXPECT_EQ(v->read("../x").error().kind, ErrorKind::Outside);
}

TEST_F(Read, FollowsALinkInsideTheVaultToItsTarget) {
  file("real.md", "content");
  link("real.md", "alias.md");
  EXPECT_EQ(*v->read("alias.md"), "content");
}

TEST_F(Read, UnreadableFileIsAReadFailure) {
  // The file loses all its permissions while the folders above it are opened to everyone, so the
  // refusal can come from the file alone.
  file("secret.md", "s");
  ::chmod((root / "secret.md").c_str(), 0);
  ::chmod(root.c_str(), 0755);
  ::chmod((root / ".vellumtide").c_str(), 0755);
  // Permission bits don't hold back the superuser, so the read runs through as_nobody, which hands
  // the callback's text back.
  std::string out = scratch::as_nobody([&] {
    auto r = vault::read_file(root / "secret.md");
    return r ? std::string("read") : r.error().message();
  });
  EXPECT_EQ(out, fmt::format("cannot read {}: Permission denied (os error 13)", (root / "secret.md").string()));
}

TEST_F(Read, ReadFileMayRunOnSeveralThreads) {
  // Sizes differ per file, from 0 bytes for n0 to 6300 for n63, so a mixed-up result shows in its
  // length.
  for (int i = 0; i < 64; ++i) file(fmt::format("n{}.md", i), std::string(static_cast<std::size_t>(i) * 100, 'z'));
  std::vector<std::thread> workers;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      // Each thread takes every fourth file: thread 1 reads 1, 5, 9 and so on up to 61.
      for (int i = t; i < 64; i += 4) {
        auto r = vault::read_file(root / fmt::format("n{}.md", i));
        if (!r || r->size() != static_cast<std::size_t>(i) * 100) ++wrong;
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
