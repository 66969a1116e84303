// Exports written outside the vault: a PDF replaces what is there, an SVG
// never does, and neither leaves a temporary file behind.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/commands/notes.hpp"

namespace fs = std::filesystem;
using cli::commands::notes::write_host_file;

namespace {

class HostFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vt-host-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
  }
  void TearDown() override { fs::remove_all(root); }

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::size_t entries(const fs::path& folder) const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
    return n;
  }

  fs::path root;
};

}  // namespace

TEST_F(HostFile, CreatesFoldersAndRefusesAnExistingFile) {
  const std::string out = (root / "a" / "b" / "x.svg").string();
  auto made = write_host_file(out, "<svg/>", false);
  ASSERT_TRUE(made.has_value()) << made.error().message();
  EXPECT_EQ(made->dump(), R"({"bytes":6,"path":")" + out + "\"}");
  EXPECT_EQ(read(out), "<svg/>");

  auto again = write_host_file(out, "<svg>new</svg>", false);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().exit_code(), 2);
  EXPECT_EQ(again.error().message(), "`" + out + "` already exists; refusing to overwrite");
  EXPECT_EQ(read(out), "<svg/>");
  EXPECT_EQ(entries(root / "a" / "b"), 1u);

  auto replaced = write_host_file(out, "%PDF", true);
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(read(out), "%PDF");
  EXPECT_EQ(entries(root / "a" / "b"), 1u);
}

// A link that leads nowhere passes the look-up, yet the name is taken: the
// SVG must neither replace the link nor be written where it points.
TEST_F(HostFile, DanglingLinkIsNotFollowedOrReplaced) {
  const fs::path link = root / "x.svg";
  fs::create_symlink(root / "elsewhere.svg", link);
  auto r = write_host_file(link.string(), "<svg/>", false);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "`" + link.string() + "` already exists; refusing to overwrite");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_FALSE(fs::exists(root / "elsewhere.svg"));
  EXPECT_EQ(entries(root), 1u);
}

TEST_F(HostFile, ParentThatIsAFileIsReported) {
  { std::ofstream(root / "plain") << "x"; }
  const std::string out = (root / "plain" / "x.svg").string();
  auto r = write_host_file(out, "<svg/>", false);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().message().starts_with("cannot create `" + (root / "plain").string() + "`: "))
      << r.error().message();
}
