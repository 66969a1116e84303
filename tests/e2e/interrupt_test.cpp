// An interrupt during a large folder rename: the rename completes, every
// link is rewritten, and the program then ends by the signal (status 130).
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "harness.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int kMoved = 300;
constexpr int kLinking = 1500;

void write_vault(const e2e::TempDir& dir) {
  for (int i = 0; i < kMoved; ++i) dir.write(fmt::format("big/n{}.md", i), fmt::format("# n{}\nbody\n", i));
  for (int i = 0; i < kLinking; ++i) {
    std::string text = fmt::format("# linking {}\n", i);
    for (int k = 0; k < 4; ++k) text += fmt::format("see [[big/n{}]] and [x](../big/n{}.md)\n", (i + k) % kMoved, (i * 7 + k) % kMoved);
    text += std::string(2000, 'x') + "\n";
    dir.write(fmt::format("notes/l{}.md", i), text);
  }
}

}  // namespace

TEST(Interrupt, ARenameInterruptedAfterTheMoveStillCompletes) {
  // The signal must come after the move and before the end; a run that ends
  // first proves nothing, so the attempt is repeated.
  for (int attempt = 0; attempt < 3; ++attempt) {
    e2e::TempDir dir;
    write_vault(dir);
    e2e::Options options;
    options.interrupt = e2e::Interrupt{dir.path() / "moved/big2", SIGINT};
    auto r = e2e::cli({"--vault", dir.path().string(), "run", "folder.rename", R"({"from":"big","to":"moved/big2"})"},
                      options);
    if (r.exit_code == 0) continue;
    EXPECT_EQ(r.exit_code, 130) << r.err;
    EXPECT_FALSE(fs::exists(dir.path() / "big"));
    for (int i = 0; i < kLinking; ++i) {
      const std::string text = dir.read(fmt::format("notes/l{}.md", i));
      ASSERT_EQ(text.find("[[big/"), std::string::npos) << i;
      ASSERT_EQ(text.find("](../big/"), std::string::npos) << i;
    }
    auto info = e2e::cli({"--vault", dir.path().string(), "--json", "run", "links.unresolved"});
    EXPECT_EQ(info.exit_code, 0) << info.err;
    EXPECT_NE(info.out.find("\"count\": 0"), std::string::npos) << info.out.substr(0, 400);
    return;
  }
  GTEST_SKIP() << "every rename finished before the interrupt could be sent";
}
