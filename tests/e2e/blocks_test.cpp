// The block, JSON-block and slash-menu commands run through `run`.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness.hpp"
#include "json/json.hpp"

namespace fs = std::filesystem;

namespace {

// Builds a small vault for each test, runs one command per call of the tool, and checks both the
// JSON answer and the text left in the note. `run` puts the command line together; `result` and
// `error` build on it, check the exit code, parse standard output and hand back one member of the
// reply. The calls in a test share the vault in `dir`, so block indexes and carets in later
// expectations depend on the edits made before them.
class Blocks : public ::testing::Test {
 protected:
  void SetUp() override {
    // Gives three blocks, which the tests address by index: 0 is the heading, 1 the paragraph, 2
    // the JSON fence.
    dir.write("n.md", "# Title\n\nA\n\n```json\n{\"a\": [1, 2]}\n```\n");
    dir.write("Templates/Meeting.md", "# {{title}}\n");
  }
  e2e::Run run(const std::string& id, const std::string& params, bool as_json = true) {
    std::vector<std::string> args = {"--vault", dir.path().string()};
    if (as_json) args.push_back("--json");
    args.insert(args.end(), {"run", id, params});
    return e2e::cli(args);
  }
  // Uses EXPECT checks because GoogleTest's ASSERT macros need a void function; unparsable output
  // therefore yields a null value and the caller's own checks fail next.
  json::Value result(const std::string& id, const std::string& params) {
    auto r = run(id, params);
    EXPECT_EQ(r.exit_code, 0) << id << ": " << r.err;
    auto v = json::parse(r.out, 64);
    EXPECT_TRUE(v.has_value()) << r.out;
    return v ? (*v)["result"] : json::Value();
  }
  // With `--json` a failure is reported on standard output too, so the same parsing works as for a
  // success.
  json::Value error(const std::string& id, const std::string& params, int exit_code) {
    auto r = run(id, params);
    EXPECT_EQ(r.exit_code, exit_code) << id << ": " << r.out;
    auto v = json::parse(r.out, 64);
    EXPECT_TRUE(v.has_value()) << r.out;
    return v ? (*v)["error"] : json::Value();
  }

  e2e::TempDir dir;
};

}  // namespace

TEST_F(Blocks, ListAndEditTheNote) {
  const auto listed = result("block.list", R"({"path":"n.md"})");
  ASSERT_EQ(listed["blocks"].size(), 3u);
  EXPECT_EQ(listed["blocks"][0]["kind"], (json::Value{{"Heading", 1}}));
  EXPECT_EQ(listed["blocks"][2]["kind"], "CodeFence");
  // Block 1 trades places with the heading above it, and caret 0 is the new start of the moved
  // paragraph.
  EXPECT_EQ(result("block.move", R"({"path":"n.md","index":1,"direction":"up"})"),
            (json::Value{{"caret", 0}, {"changed", true}, {"path", "n.md"}}));
  EXPECT_EQ(result("json.format_block", R"({"path":"n.md","index":2})")["changed"], true);
  EXPECT_EQ(dir.read("n.md"), "A\n\n# Title\n\n```json\n{\n  \"a\": [\n    1,\n    2\n  ]\n}\n```\n");
  // Caret 20 is the start of the fence's content: 3 bytes for the paragraph and its blank line, 9
  // for the heading and its blank line, 8 for the opening fence line.
  EXPECT_EQ(result("json.minify_block", R"({"path":"n.md","index":2})")["caret"], 20);
  // Caret 7 is the end of `- [ ] A`: six characters of task marker, then the text.
  EXPECT_EQ(result("block.turn_into", R"({"path":"n.md","index":0,"target":"task"})")["caret"], 7);
  EXPECT_EQ(dir.read("n.md"), "- [ ] A\n\n# Title\n\n```json\n{\"a\":[1,2]}\n```\n");
}

TEST_F(Blocks, RefusalsKeepTheNoteAndGiveTheirCodes) {
  // Taken before the refused commands, so the last check shows that none of them touched the note.
  const std::string before = dir.read("n.md");
  auto e = error("block.delete", R"({"path":"n.md","index":5})", 1);
  EXPECT_EQ(e["code"], "command_failed");
  EXPECT_NE(e["message"].get<std::string>().find("no block at index 5"), std::string::npos);
  // A bad note path is a path error: exit code 3.
  e = error("block.list", R"({"path":"n.txt"})", 3);
  EXPECT_NE(e["message"].get<std::string>().find("`n.txt` is not a note: it must end in `.md`"), std::string::npos);
  e = error("json.format_block", R"({"path":"n.md","index":0})", 1);
  EXPECT_NE(e["message"].get<std::string>().find("only code blocks hold JSON"), std::string::npos);
  e = error("block.move", R"({"path":"n.md","index":0,"direction":"sideways"})", 1);
  EXPECT_NE(e["message"].get<std::string>().find("`direction` is `up` or `down`, not `sideways`"), std::string::npos);
  EXPECT_EQ(dir.read("n.md"), before);
}

TEST_F(Blocks, SlashCommands) {
  EXPECT_EQ(result("slash.heading1", "{}"), (json::Value{{"cursor", 2}, {"text", "# "}}));
  EXPECT_EQ(result("slash.list", "{}")["entries"].size(), 29u);
  EXPECT_EQ(result("slash.list", R"({"query":"h1"})")["entries"][0]["id"], "slash.heading1");
  EXPECT_EQ(result("slash.trigger_ok", R"({"line":"a /","col":2})")["ok"], true);
  // The title placeholder is filled from the template's own file name, without folder and
  // extension.
  EXPECT_EQ(result("slash.template", R"({"name":"Templates/Meeting.md"})")["text"], "# Meeting\n");
  // Besides returning the embed text, this command creates the canvas file that the next check
  // reads.
  EXPECT_EQ(result("slash.canvas", "{}")["text"], "![[Untitled.canvas]]");
  EXPECT_EQ(dir.read("Untitled.canvas"), R"({"nodes":[],"edges":[]})");
  // 1441 is one minute more than a full day of 1440.
  auto e = error("slash.date", R"({"utc_offset_minutes":1441})", 1);
  EXPECT_NE(e["message"].get<std::string>().find("invalid UTC offset: 1441 minutes"), std::string::npos);
  // Text output prints the result as indented JSON.
  auto plain = run("slash.heading2", "{}", false);
  EXPECT_EQ(plain.exit_code, 0);
  EXPECT_EQ(plain.out, "{\n  \"cursor\": 3,\n  \"text\": \"## \"\n}\n");
}
