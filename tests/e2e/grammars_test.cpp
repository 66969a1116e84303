// The grammar commands end to end: `run` with the real curl transport
// answered by a fake `curl` first on PATH, and the MCP server's tools.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "harness.hpp"
#include "json/json.hpp"

namespace {

const std::string kGrammar = "%YAML 1.2\n---\nname: Mine\nscope: source.mine\ncontexts:\n  main:\n    - match: x\n";

class Grammars : public ::testing::Test {
 protected:
  void SetUp() override {
    vault.copy_fixture("basic");
    bin.write("grammar", kGrammar);
    // This script stands in for curl: it saves its arguments, one per line, in `args` beside
    // itself and prints `grammar` as the download. It runs only once chmod has made it executable.
    bin.write("curl", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\ncat \"$(dirname \"$0\")/grammar\"\n");
    ::chmod((bin.path() / "curl").c_str(), 0755);
  }
  e2e::Options options(std::optional<std::string> stdin_text = std::nullopt) const {
    // bin comes first, so `curl` finds the script, while the rest of PATH still supplies the tools
    // the script calls.
    e2e::Options o = e2e::with_env({{"VELLUMTIDE_CONFIG_DIR", config.path().string()},
                                    {"PATH", bin.path().string() + ":" + std::getenv("PATH")}});
    o.stdin_text = std::move(stdin_text);
    return o;
  }
  json::Value run(const std::string& id, const std::string& params) {
    auto r = e2e::cli({"--vault", vault.path().string(), "--json", "run", id, params}, options());
    auto parsed = json::parse(r.out, 64);
    EXPECT_TRUE(parsed.has_value()) << r.out << r.err;
    return parsed ? *parsed : json::Value();
  }
  // Sends one request and then ends the input. The whole output must parse as one JSON document,
  // so a request that draws several reply lines fails here.
  json::Value mcp(const std::vector<std::string>& flags, const std::string& request) {
    std::vector<std::string> args{"--vault", vault.path().string(), "mcp"};
    args.insert(args.end(), flags.begin(), flags.end());
    auto r = e2e::cli(args, options(request + "\n"));
    auto parsed = json::parse(r.out, 64);
    EXPECT_TRUE(parsed.has_value()) << r.out << r.err;
    return parsed ? *parsed : json::Value();
  }

  e2e::TempDir vault, config, bin;
};

TEST_F(Grammars, InstallInfoRemoveThroughRun) {
  auto installed = run("grammar.install", R"({"id":"mine","url":"https://example.org/g/mine.sublime-syntax"})");
  // size is the byte length of kGrammar, and license is empty because the grammar text names none.
  EXPECT_EQ(installed["result"], (json::Value{{"id", "mine"}, {"license", ""}, {"name", "Mine"}, {"size", kGrammar.size()}}))
      << installed.dump();
  // The list is compared whole and in order, so a changed flag or limit has to be changed here
  // too. curl honours --disable only as the first argument, and the `--` keeps the URL from being
  // read as an option.
  EXPECT_EQ(bin.read("args"), "--disable\n-sS\n--fail\n--globoff\n--proto\n=https\n--proto-redir\n=https\n--max-redirs\n0\n"
                              "--max-filesize\n524288\n--connect-timeout\n10\n--max-time\n30\n--\n"
                              "https://example.org/g/mine.sublime-syntax\n");
  EXPECT_EQ(config.read("grammars/mine.sublime-syntax"), kGrammar);
  // A new process answers this, so the installed grammar has to be found on disk.
  auto info = run("grammar.info", R"({"label":"Mine"})");
  EXPECT_EQ(info["result"]["installed"][0]["id"], "mine");
  EXPECT_EQ(info["result"]["label"]["installed"], true);
  EXPECT_EQ(run("grammar.info", R"({"label":"pyhton"})")["result"]["label"]["suggestion"], "python");
  EXPECT_EQ(run("grammar.remove", R"({"id":"mine"})")["result"], (json::Value{{"id", "mine"}, {"removed", true}}));
  EXPECT_EQ(run("grammar.info", "{}")["result"]["installed"], json::Value::array());
}

TEST_F(Grammars, McpListsInstallOnlyOnWritableServers) {
  auto names = [&](const std::vector<std::string>& flags) {
    std::vector<std::string> out;
    // Kept in a variable so the reply outlives the loop over its tools.
    const json::Value reply = mcp(flags, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
    for (const auto& t : reply["result"]["tools"]) out.push_back(t["name"]);
    return out;
  };
  auto has = [](const std::vector<std::string>& list, const char* name) {
    return std::find(list.begin(), list.end(), name) != list.end();
  };
  auto reading = names({}), writing = names({"--write"});
  EXPECT_TRUE(has(reading, "grammar_info"));
  // One listed writing tool is enough to make this fail.
  EXPECT_FALSE(has(reading, "grammar_install") || has(reading, "grammar_install_text") || has(reading, "grammar_remove"));
  EXPECT_TRUE(has(writing, "grammar_install") && has(writing, "grammar_install_text") && has(writing, "grammar_remove"));

  auto reply = mcp({}, R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"grammar_info",)"
                       R"("arguments":{"label":"pyhton"}}})");
  // The default is true, so a result without isError fails as well.
  EXPECT_FALSE(reply["result"].value("isError", true)) << reply.dump();
  // Searching the dumped text finds the member at any depth. A copy inside a JSON string would
  // have escaped quotes and not match.
  EXPECT_NE(reply.dump().find(R"("suggestion":"python")"), std::string::npos) << reply.dump();
}

}  // namespace
