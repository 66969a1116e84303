// The `assistant.` and `batch.` commands end to end: through `run` and
// through the MCP server with its write and delete gate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.hpp"
#include "json/json.hpp"

namespace {

// GoogleTest builds a new fixture object for each test, so every test starts with a vault
// directory of its own. Within a test, the helpers share nothing but the files in it.
class Assistant : public ::testing::Test {
 protected:
  // Runs one command in its own program start and returns the whole envelope, so callers look
  // under `result` or `error`.
  json::Value run(const std::string& id, const std::string& params = "{}") {
    auto r = e2e::cli({"--vault", vault.path().string(), "--json", "run", id, params});
    auto parsed = json::parse(r.out, 64);
    // When standard output is not JSON, the text of standard error is returned as a JSON string,
    // so a failed expectation that dumps the value shows what the program said.
    return parsed ? *parsed : json::Value(r.err);
  }
  // One reply per request line, in order.
  std::vector<json::Value> mcp(const std::vector<std::string>& flags, const std::vector<std::string>& calls) {
    std::vector<std::string> args = {"--vault", vault.path().string(), "mcp"};
    // The flags belong to the `mcp` command and so must follow its name.
    args.insert(args.end(), flags.begin(), flags.end());
    std::string lines;
    int id = 1;
    for (const auto& c : calls) {
      // Every request takes one line, and `c` is pasted in unescaped, so it must be a JSON object
      // without line breaks. Ids count up from 1.
      lines += R"({"jsonrpc":"2.0","id":)" + std::to_string(id++) + R"(,"method":"tools/call","params":)" + c + "}\n";
    }
    // All the calls go to a single server, which is what lets a later call build on an earlier
    // one. A second use of this helper starts a new server.
    auto r = e2e::cli(args, e2e::with_stdin(lines));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<json::Value> replies;
    std::size_t start = 0;
    while (start < r.out.size()) {
      auto nl = r.out.find('\n', start);
      // If the last line has no newline, `nl` is npos and the length becomes huge; substr then
      // stops at the end of the text.
      auto reply = json::parse(r.out.substr(start, nl - start), 64);
      EXPECT_TRUE(reply) << r.out;
      if (reply) replies.push_back(*reply);
      start = nl == std::string::npos ? r.out.size() : nl + 1;
    }
    // A request without a reply is noted here but does not stop the test, so callers check the
    // size themselves before they index further replies.
    EXPECT_EQ(replies.size(), calls.size()) << r.out;
    return replies;
  }
  e2e::TempDir vault;
};

// Each step is a separate run, so the transcript can only reach the next one through the file in
// the vault.
TEST_F(Assistant, ChatThroughRun) {
  auto appended = run("assistant.chat_append", R"({"id":"s","role":"user","text":"hello","ts":5})");
  EXPECT_EQ(appended["result"]["lines"], (json::Value{{"role", "user"}, {"text", "hello"}, {"ts", 5}}))
      << appended.dump();
  // The id becomes the file name and is not repeated in the line, whose keys are in alphabetical
  // order.
  EXPECT_EQ(vault.read(".vellumtide/chat/s.jsonl"), "{\"role\":\"user\",\"text\":\"hello\",\"ts\":5}\n");
  EXPECT_EQ(run("assistant.chat_list")["result"]["sessions"][0]["preview"], "hello");
  EXPECT_EQ(run("assistant.chat_read", R"({"id":"s"})")["result"]["count"], 1);
  // An id that climbs out of the folder gets the same answer as a transcript that does not exist.
  EXPECT_EQ(run("assistant.chat_read", R"({"id":"../s"})")["error"]["message"],
            "command `assistant.chat_read` failed: not_found: no chat transcript for `../s`");
  EXPECT_EQ(run("assistant.status")["result"]["pending"], 0);
  EXPECT_EQ(run("assistant.accept", R"({"id":3})")["error"]["message"],
            "command `assistant.accept` failed: not_found: no pending change 3");
  EXPECT_EQ(run("assistant.chat_delete", R"({"id":"s"})")["result"]["removed"], 1);
}

TEST_F(Assistant, ChatOverMcpIsGated) {
  // Tool names are the command ids with an underscore in place of the dot.
  const std::string append =
      R"({"name":"assistant_chat_append","arguments":{"id":"m","role":"agent","text":"hi","ts":1}})";
  const std::string read = R"({"name":"assistant_chat_read","arguments":{"id":"m"}})";
  const std::string del = R"({"name":"assistant_chat_delete","arguments":{"id":"m"}})";
  const std::string grant = R"({"name":"assistant_grant_write","arguments":{"session":true}})";
  const std::string accept = R"({"name":"assistant_accept","arguments":{}})";
  const std::string status = R"({"name":"assistant_status","arguments":{}})";

  auto ro = mcp({}, {append, status});
  ASSERT_EQ(ro.size(), 2u);
  EXPECT_EQ(ro[0]["result"]["structuredContent"]["error"]["code"], "read_only") << ro[0].dump();
  EXPECT_EQ(ro[1]["result"]["structuredContent"]["session_write"], false) << ro[1].dump();

  // Order matters: `read` finds the one line that `append` has just written, and `del` is aimed at
  // a transcript that exists, so its refusal comes from the gate and not from a missing file.
  auto rw = mcp({"--write"}, {append, read, del, grant, accept});
  ASSERT_EQ(rw.size(), 5u);
  EXPECT_EQ(rw[0]["result"]["isError"], false) << rw[0].dump();
  EXPECT_EQ(rw[1]["result"]["structuredContent"]["count"], 1) << rw[1].dump();
  auto code = [](const json::Value& reply) { return reply["result"]["structuredContent"]["error"]["code"]; };
  // `--write` alone does not cover deletion; that takes `--allow-delete` as well.
  EXPECT_EQ(code(rw[2]), "delete_disabled") << rw[2].dump();
  EXPECT_EQ(code(rw[3]), "unknown_command") << rw[3].dump();  // never reachable
  EXPECT_EQ(code(rw[4]), "unknown_command") << rw[4].dump();
  // The file is intact after the refused delete, which the next server needs in order to report
  // one removal.
  EXPECT_EQ(vault.read(".vellumtide/chat/m.jsonl"), "{\"role\":\"agent\",\"text\":\"hi\",\"ts\":1}\n");

  auto deleting = mcp({"--write", "--allow-delete"}, {del});
  EXPECT_EQ(deleting[0]["result"]["structuredContent"]["removed"], 1) << deleting[0].dump();
}

// The review an agent runs: start, step, look, decide, apply.
TEST_F(Assistant, BatchReviewOverMcpWritesTheFormattedBlock) {
  // The array is on one line here, so the formatter has something to change; an already formatted
  // block would leave nothing to decide on.
  vault.write("n.md", "# N\n\n```json\n{\"a\":[1,2]}\n```\n");
  // The batch lives in the server's memory, so all five calls must go through one server and in
  // this order.
  auto replies = mcp({"--write"}, {
      R"({"name":"batch_start","arguments":{"scope":"note","path":"n.md"}})",
      R"({"name":"batch_step","arguments":{"budget_ms":100}})",
      R"({"name":"batch_proposal","arguments":{"path":"n.md"}})",
      R"({"name":"batch_decide","arguments":{"path":"n.md","decision":"accept"}})",
      R"({"name":"batch_apply","arguments":{}})",
  });
  ASSERT_EQ(replies.size(), 5u);
  auto content = [&](std::size_t i) { return replies[i]["result"]["structuredContent"]; };
  EXPECT_EQ(content(0)["total"], 1) << replies[0].dump();
  EXPECT_EQ(content(1)["finished"], true) << replies[1].dump();
  EXPECT_EQ(content(2)["changes"][0]["kind"], "Json") << replies[2].dump();
  // Only a lower bound is checked, while the file content below fixes the exact outcome.
  EXPECT_GE(content(3)["decided"].get<int>(), 1) << replies[3].dump();
  EXPECT_EQ(content(4)["written"], 1) << replies[4].dump();
  // Only the inside of the fence has changed; the heading, the blank lines and the fence itself
  // are as written.
  EXPECT_EQ(vault.read("n.md"), "# N\n\n```json\n{\n  \"a\": [\n    1,\n    2\n  ]\n}\n```\n");

  // A server without --write still reads proposals but never applies.
  auto ro = mcp({}, {R"({"name":"batch_apply","arguments":{}})", R"({"name":"batch_status","arguments":{}})"});
  EXPECT_EQ(ro[0]["result"]["structuredContent"]["error"]["code"], "read_only") << ro[0].dump();
  // The total is 0 because this is a new server, and the batch applied above ended with the
  // previous one.
  EXPECT_EQ(ro[1]["result"]["structuredContent"]["total"], 0) << ro[1].dump();
}

TEST_F(Assistant, BatchThroughRun) {
  vault.write("a.md", "```\n#!/bin/sh\necho\n```\n");
  // The vault holds a single note, hence a total of 1.
  EXPECT_EQ(run("batch.start", R"({"scope":"vault","lint":false})")["result"]["total"], 1);
  // Each run is a session of its own: the batch of the last one is gone.
  EXPECT_EQ(run("batch.status")["result"]["total"], 0);
  EXPECT_EQ(run("batch.proposals", R"({"status":"Clean"})")["error"]["code"], "command_failed");
}

}  // namespace
