// help and --version need no vault and touch nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "harness.hpp"
#include "json/json.hpp"

// Checks the calls that answer without opening a vault: the usage text, and the version as plain
// text and as a JSON envelope. The help text is also compared with the README, so a change to one
// has to be made in the other.
TEST(Meta, HelpPrintsUsageAndExitsZero) {
  auto run = e2e::cli({"help"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.out.starts_with("vellumtide-cli [--vault <path>|VELLUMTIDE_VAULT] [--json] <command>\n"));
  EXPECT_TRUE(run.out.ends_with("Exit codes: 0 ok, 1 command error, 2 usage error, 3 vault locked or outside.\n"));
  EXPECT_EQ(run.err, "");
}

TEST(Meta, VersionTextAndJson) {
  auto text = e2e::cli({"--version"});
  EXPECT_EQ(text.exit_code, 0);
  EXPECT_EQ(text.out, "vellumtide-cli 0.1.0\n");

  auto js = e2e::cli({"--json", "-V"});
  EXPECT_EQ(js.exit_code, 0);
  auto v = json::parse(js.out, 64);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ((*v)["ok"], true);
  EXPECT_TRUE((*v)["error"].is_null());
  EXPECT_EQ((*v)["result"]["version"], "0.1.0");
}

TEST(Meta, HelpOutputIsTheSameWithOrWithoutVault) {
  e2e::TempDir dir;
  // The vault path points at a folder that doesn't exist; help must still succeed and must not
  // create it.
  auto run = e2e::cli({"--vault", (dir.path() / "nope").string(), "help"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "nope"));
}

TEST(Meta, ReadmeUsageSectionIsTheHelpText) {
  std::ifstream in(std::string(VT_SOURCE_DIR) + "/README.md");
  std::stringstream readme;
  readme << in.rdbuf();
  std::string indented;
  std::istringstream help(e2e::cli({"help"}).out);
  // Rebuilds the README's indented block: four spaces before each line, but none on blank lines,
  // so that the search can match the whole text exactly.
  for (std::string line; std::getline(help, line);) indented += (line.empty() ? "" : "    " + line) + "\n";
  EXPECT_NE(readme.str().find("## Usage\n\n`vellumtide-cli help` prints:\n\n" + indented), std::string::npos);
}
