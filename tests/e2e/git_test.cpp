// The `git.` commands end to end: through `run` and through the MCP server,
// against real git with a private HOME.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.hpp"
#include "json/json.hpp"

namespace {

// Each run() is a new process, so state passes from one call to the next only through the files in
// home and vault.
class Git : public ::testing::Test {
 protected:
  void SetUp() override {
    // git.commit needs an identity, and the branch name expected from git_status below comes from
    // defaultBranch.
    home.write(".gitconfig", "[user]\n\tname = T\n\temail = t@example.invalid\n[init]\n\tdefaultBranch = main\n");
    vault.write("a.md", "# A\n");
  }
  e2e::Options env(std::optional<std::string> input = std::nullopt) {
    e2e::Options o;
    o.env = {{"HOME", home.path().string()}};
    o.stdin_text = std::move(input);
    return o;
  }
  json::Value run(const std::string& id, const std::string& params = "{}") {
    auto r = e2e::cli({"--vault", vault.path().string(), "--json", "run", id, params}, env());
    auto parsed = json::parse(r.out, 64);
    // When the output doesn't parse, the error text comes back as a JSON string, so dumping the
    // value shows why the run failed.
    return parsed ? *parsed : json::Value(r.err);
  }
  e2e::TempDir home, vault;
};

TEST_F(Git, RunInitStageCommitStatus) {
  EXPECT_EQ(run("git.status")["error"]["message"], "command `git.status` failed: not_a_repository: vault is not a git repository");
  EXPECT_EQ(run("git.init")["result"]["initialized"], true);
  EXPECT_EQ(run("git.stage", R"({"paths":["a.md",".gitignore"]})")["result"]["changed"], true);
  auto commit = run("git.commit", R"({"message":"first"})");
  EXPECT_TRUE(commit["result"]["hash"].is_string()) << commit.dump();
  // Changing the file after the commit leaves one unstaged change; a count of 1 also shows that
  // the commit left nothing else pending.
  vault.write("a.md", "# A\nmore\n");
  auto status = run("git.status");
  ASSERT_EQ(status["result"]["changes"].size(), 1u) << status.dump();
  EXPECT_EQ(status["result"]["changes"][0]["worktree"], "Modified");
}

TEST_F(Git, McpToolsReadAndStayGated) {
  ASSERT_EQ(run("git.init")["result"]["initialized"], true);
  std::string lines =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"git_status","arguments":{}}})" "\n"
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"git_commit","arguments":{"message":"x"}}})" "\n";
  auto r = e2e::cli({"--vault", vault.path().string(), "mcp"}, env(lines));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<json::Value> replies;
  std::size_t start = 0;
  // One reply per line. If the last has no line feed, nl is npos: substr stops at the end of the
  // text and start becomes the size, which ends the loop.
  while (start < r.out.size()) {
    auto nl = r.out.find('\n', start);
    auto reply = json::parse(r.out.substr(start, nl - start), 64);
    ASSERT_TRUE(reply) << r.out;
    replies.push_back(*reply);
    start = nl == std::string::npos ? r.out.size() : nl + 1;
  }
  ASSERT_EQ(replies.size(), 2u);
  // Replies are matched by position, so they must come in request order: the status call, then the
  // commit.
  EXPECT_EQ(replies[0]["result"]["isError"], false) << replies[0].dump();
  EXPECT_EQ(replies[0]["result"]["structuredContent"]["branch"], "main") << replies[0].dump();
  EXPECT_EQ(replies[1]["result"]["isError"], true) << replies[1].dump();  // writes need --write
}

}  // namespace
