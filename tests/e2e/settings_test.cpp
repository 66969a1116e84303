// The per-user settings through `run`: the folder named by the environment,
// a damaged file moved aside, comments kept by a save, and an empty folder
// variable that reads and writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.hpp"
#include "json/json.hpp"

namespace fs = std::filesystem;

namespace {

// Keeps the vault and the settings folder in two temporary directories, so that a test can tell
// what was written to the settings alone. run() starts one process per call with the folder
// variable set and returns the parsed envelope. Whatever one call stores reaches the next only
// through config.toml, which tests also write and read directly. files() lists the settings folder
// to prove that nothing was created there. The last test starts the `mcp` subcommand itself and
// feeds it requests on standard input.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override { vault.copy_fixture("basic"); }

  // Runs `run {id} {params}` with `--json` and the settings folder variable
  // set to `folder`; returns the parsed envelope.
  json::Value run(const std::string& folder, const std::string& id, const std::string& params = "{}") {
    // The general configuration variable points inside the same temporary folder, so settings
    // written there by mistake would show up in files(), and the real user's settings stay
    // untouched.
    e2e::Options o = e2e::with_env({{"VELLUMTIDE_CONFIG_DIR", folder},
                                    {"XDG_CONFIG_HOME", (config.path() / "xdg").string()}});
    auto r = e2e::cli({"--vault", vault.path().string(), "--json", "run", id, params}, o);
    auto parsed = json::parse(r.out, 64);
    EXPECT_TRUE(parsed.has_value()) << r.out << r.err;
    return parsed ? *parsed : json::Value();
  }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(config.path())) out.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted to give a stable result.
    std::sort(out.begin(), out.end());
    return out;
  }

  e2e::TempDir vault;
  e2e::TempDir config;
};

}  // namespace

TEST_F(Settings, GetOnAnEmptyFolderPrintsTheDefaultsAndCreatesNothing) {
  auto got = run(config.path().string(), "settings.get");
  EXPECT_EQ(got["ok"], true);
  EXPECT_EQ(got["result"]["notes"], json::Value::array());
  EXPECT_EQ(got["result"]["settings"]["editor"]["font_size"], 16);
  EXPECT_EQ(got["result"]["settings"]["session"]["daily_template"], nullptr);
  EXPECT_TRUE(files().empty());
}

TEST_F(Settings, SetKeepsCommentsAndDamagedFilesAreMovedAside) {
  config.write("config.toml", "# mine\n[editor]\nvim = false # the mode\n");
  auto set = run(config.path().string(), "settings.set", R"({"key":"editor.vim","value":true})");
  EXPECT_EQ(set["result"], (json::Value{{"changed", true}, {"key", "editor.vim"}, {"notes", json::Value::array()}}));
  const std::string text = config.read("config.toml");
  // The save adds the schema version as the first line, above the user's own comment. rfind with
  // position 0 can only match at the start, so it works as a prefix test.
  EXPECT_EQ(text.rfind("schema_version = 1\n", 0), 0u) << text;
  EXPECT_NE(text.find("# mine\n"), std::string::npos) << text;
  EXPECT_NE(text.find("vim = true # the mode\n"), std::string::npos) << text;

  // The table header is never closed, so the file can't be parsed as TOML.
  config.write("config.toml", "[editor\n");
  auto got = run(config.path().string(), "settings.get");
  ASSERT_EQ(got["result"]["notes"].size(), 1u);
  const std::string note = got["result"]["notes"][0];
  // Only the start of the kept file's name is compared; what follows "config.broken-" is left
  // open.
  EXPECT_EQ(note.rfind("the damaged config.toml was kept at " + config.path().string() + "/config.broken-", 0), 0u)
      << note;
  // The damaged file replaced the one where vim was true, so the value read is the default again.
  EXPECT_EQ(got["result"]["settings"]["editor"]["vim"], false);
  EXPECT_FALSE(fs::exists(config.path() / "config.toml"));
}

TEST_F(Settings, AnEmptyFolderVariableReadsAndWritesNothing) {
  auto set = run("", "settings.set", R"({"key":"editor.vim","value":true})");
  EXPECT_EQ(set["ok"], true);
  // The set above reports success, yet a new process still reads the default, which shows that the
  // value was not stored.
  EXPECT_EQ(run("", "settings.get")["result"]["settings"]["editor"]["vim"], false);
  EXPECT_EQ(run("", "plugins.list")["result"]["count"], 0);
  EXPECT_TRUE(files().empty());
}

// `mcp --via-control` applies the user's settings before it serves: a core
// plugin switched off there takes its commands away from the agent, and
// settings the session refuses end the run before any line is read.
TEST_F(Settings, McpViaControlTakesTheUserSettings) {
  // Sends a single tools/list request and returns the tool names. The input ends after that line,
  // and the server must then exit with code 0. An unreadable reply gives an empty list, so the
  // checks on it fail.
  auto tools = [&](const std::string& folder) {
    e2e::Options o = e2e::with_stdin(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})" "\n");
    o.env = {{"VELLUMTIDE_CONFIG_DIR", folder}};
    auto r = e2e::cli({"--vault", vault.path().string(), "mcp", "--via-control"}, o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> names;
    auto reply = json::parse(r.out, 64);
    if (!reply) return names;
    for (const auto& t : (*reply)["result"]["tools"]) names.push_back(t["name"]);
    return names;
  };
  auto has = [](const std::vector<std::string>& names, const char* name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  // The error code of a calendar command run through `run_command`, or
  // nothing when it ran.
  auto month_refusal = [&](const std::string& folder) {
    e2e::Options o = e2e::with_stdin(
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"run_command",)"
        R"("arguments":{"id":"calendar.month","params":{"year":2026,"month":1}}}})" "\n");
    o.env = {{"VELLUMTIDE_CONFIG_DIR", folder}};
    auto r = e2e::cli({"--vault", vault.path().string(), "mcp", "--via-control"}, o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    auto reply = json::parse(r.out, 64);
    if (!reply) return std::string("no reply");
    const auto& result = (*reply)["result"];
    // A reply without "isError" counts as a refusal and ends up as "?" or its own code, so a
    // malformed answer can't pass for a successful run.
    if (!result.value("isError", true)) return std::string();
    return result["structuredContent"]["error"].value("code", std::string("?"));
  };
  EXPECT_TRUE(has(tools(""), "search"));
  EXPECT_EQ(month_refusal(""), "");
  // Turning the plugin off must not cost the agent its other tools: "search" stays listed, while
  // the calendar command is refused with its own code.
  config.write("config.toml", "[plugins]\ncore_disabled = [\"calendar\"]\n");
  EXPECT_TRUE(has(tools(config.path().string()), "search"));
  EXPECT_EQ(month_refusal(config.path().string()), "assistant_plugin_tool_off");

  // The active assistant names a connection that isn't saved. The file is valid TOML, so the
  // refusal is about its meaning and not its syntax.
  config.write("config.toml", "[assistant]\nactive = \"nobody\"\n");
  e2e::Options o = e2e::with_stdin(R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n");
  o.env = {{"VELLUMTIDE_CONFIG_DIR", config.path().string()}};
  auto refused = e2e::cli({"--vault", vault.path().string(), "mcp", "--via-control"}, o);
  EXPECT_EQ(refused.exit_code, 1);
  // Empty standard output shows that the ping was never answered.
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "vellumtide-cli: settings: assistant.active does not name a saved connection\n");
}
