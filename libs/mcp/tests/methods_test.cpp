// The MCP methods: handshake, ping, notifications sent as requests, tool
// call errors, and the note resources with their paging.
#include <fmt/format.h>

#include "support.hpp"

namespace {

using namespace mcp_test;

// Sends request lines to a server over a small throw-away vault and compares the replies, byte for
// byte where a raw line or a dump is checked. In the fixture, `result` and `error` both build a
// request with id 1, pass it through `ask` and return one member of the reply. Members are
// constructed before `SetUp` runs, so the notes are on disk when the session opens the vault. The
// `Resources` tests build vaults of their own, because they depend on particular file names or on
// the number of notes.
class Methods : public ::testing::Test {
 protected:
  void SetUp() override { server = make_server(vault.root, mcp::Options{}); }
  Vault vault{"methods", {{"Inbox.md", "# Inbox\nhello\n"}, {"sub/Deep.md", "deep\n"}, {"pic.png", "png"}}};
  // Declared after `vault`, so it is destroyed first: the session is gone before the directory is
  // removed.
  std::unique_ptr<Server> server;

  // A reply without `result` is recorded as a failure and gives null, and the test goes on.
  json::Value result(const std::string& method, const json::Value& params) {
    json::Value reply = ask(*server, request(method, params));
    EXPECT_TRUE(reply.contains("result")) << reply.dump();
    return reply.value("result", json::Value());
  }
  // {"code","message"} of a JSON-RPC error reply, which must carry id 1.
  json::Value error(const std::string& method, const json::Value& params) {
    json::Value reply = ask(*server, request(method, params));
    EXPECT_EQ(reply.value("id", json::Value()), 1) << reply.dump();
    // A missing `error` gives null without failing here; the caller's comparison of code or
    // message then fails.
    return reply.value("error", json::Value());
  }
};

TEST_F(Methods, InitializeNegotiatesTheVersion) {
  // Compared as raw text, so key order counts too: keys come out sorted. The request carries no
  // `jsonrpc` member and is still answered.
  EXPECT_EQ(*server->handle_line(R"({"id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})"),
            R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"resources":{"listChanged":false,"subscribe":false},)"
            R"("tools":{"listChanged":false}},"instructions":"Notes over the open vault. Every engine command is a )"
            R"(tool; read the inputSchema before calling.","protocolVersion":"2024-11-05","serverInfo":)"
            R"({"name":"vellumtide","version":"0.1.0"}}})");
  // Null params are left out of the request by `request`. That case, an empty object, an unknown
  // version and a null version all get the server's own choice, 2025-06-18.
  for (json::Value params : {json::Value(nullptr), json::Value::object(),
                             json::Value{{"protocolVersion", "2099-01-01"}}, json::Value{{"protocolVersion", nullptr}}}) {
    EXPECT_EQ(result("initialize", params)["protocolVersion"], "2025-06-18") << params.dump();
  }
  // A version the server knows is echoed back. A value of the wrong type does not fall back as
  // null does, it is an error.
  EXPECT_EQ(result("initialize", {{"protocolVersion", "2025-03-26"}})["protocolVersion"], "2025-03-26");
  EXPECT_EQ(error("initialize", {{"protocolVersion", 5}}),
            (json::Value{{"code", -32602}, {"message", "`protocolVersion` must be a string, found number"}}));
}

TEST_F(Methods, NoParameterMethodsAndNotifications) {
  EXPECT_EQ(result("ping", json::Value::object()), json::Value::object());
  // `_meta` sorts before `a`, so a message naming `a` shows that `_meta` was passed over, not just
  // reached later.
  EXPECT_EQ(error("ping", {{"a", 1}, {"_meta", 2}}),
            (json::Value{{"code", -32602}, {"message", "`ping` takes no parameters, found `a`"}}));
  EXPECT_EQ(error("resources/templates/list", {{"cursor", "0"}})["message"],
            "`resources/templates/list` takes no parameters, found `cursor`");
  EXPECT_EQ(error("tools/list", {{"limit", 1}})["message"], "`tools/list` takes no parameters, found `limit`");
}

// Clients put `_meta` (a progress token, say) in every request, and a
// paging client hands `tools/list` a cursor.
TEST_F(Methods, MetaIsIgnoredEverywhere) {
  const json::Value meta = {{"progressToken", 7}};
  EXPECT_EQ(result("ping", {{"_meta", meta}}), json::Value::object());
  EXPECT_EQ(result("resources/templates/list", {{"_meta", meta}}),
            (json::Value{{"resourceTemplates", json::Value::array()}}));
  // The reply without params is the reference for the two calls below: neither `_meta` nor a
  // cursor of 100 may change or shorten the tool list.
  const json::Value tools = result("tools/list", nullptr);
  EXPECT_FALSE(tools["tools"].empty());
  EXPECT_EQ(result("tools/list", {{"_meta", meta}}), tools);
  EXPECT_EQ(result("tools/list", {{"_meta", meta}, {"cursor", "100"}}), tools);
  EXPECT_EQ(result("initialize", {{"_meta", meta}, {"protocolVersion", "2025-03-26"}})["protocolVersion"],
            "2025-03-26");
  // The vault holds three files, but `pic.png` is not a note and is not listed.
  EXPECT_EQ(result("resources/list", {{"_meta", meta}})["resources"].size(), 2u);
  EXPECT_EQ(result("resources/read", {{"_meta", meta}, {"uri", "note://Inbox.md"}})["contents"][0]["text"],
            "# Inbox\nhello\n");
  EXPECT_EQ(result("tools/call", {{"_meta", meta}, {"name", "note_read"}, {"arguments", {{"path", "Inbox.md"}}}})
                ["structuredContent"]["content"],
            "# Inbox\nhello\n");
  EXPECT_EQ(result("resources/templates/list", nullptr), (json::Value{{"resourceTemplates", json::Value::array()}}));
  // Sent with an id, the notification gets an empty result; without one it gets no reply line at
  // all.
  EXPECT_EQ(result("notifications/initialized", nullptr), json::Value::object());
  EXPECT_EQ(server->handle_line(R"({"method":"notifications/initialized"})"), std::nullopt);
  // The probe of newer clients is an unknown method here.
  EXPECT_EQ(error("server/discover", nullptr),
            (json::Value{{"code", -32601}, {"message", "no method `server/discover` on this server"}}));
}

TEST_F(Methods, ToolCallRequestErrors) {
  EXPECT_EQ(error("tools/call", nullptr)["message"], "`name` must be a string");
  EXPECT_EQ(error("tools/call", {{"name", 3}})["message"], "`name` must be a string");
  // The inner braces around 1 build a one-element array, hence "found array" in the message.
  EXPECT_EQ(error("tools/call", {{"name", "search"}, {"arguments", {1}}}),
            (json::Value{{"code", -32602}, {"message", "`arguments` must be an object, found array"}}));
  // An unknown tool is not a JSON-RPC error: the reply has a `result` with `isError` true and the
  // details in its structured content, so `tool_err` reads it, not `error`.
  EXPECT_EQ(tool_err(*server, "no_such_tool", nullptr),
            (json::Value{{"code", "unknown_tool"}, {"message", "no tool named `no_such_tool`"}}));
}

TEST_F(Methods, ToolCallPayloadCarriesPrettyTextAndTheValue) {
  json::Value result = call_tool(*server, "note_read", {{"path", "Inbox.md"}});
  // The text item is the structured content printed with two-space indents. It is JSON inside a
  // JSON string, so the note's line breaks are escaped twice there and once in
  // `structuredContent`.
  EXPECT_EQ(result.dump(),
            R"({"content":[{"text":"{\n  \"content\": \"# Inbox\\nhello\\n\",\n  \"path\": \"Inbox.md\"\n}","type":"text"}],)"
            R"("isError":false,"structuredContent":{"content":"# Inbox\nhello\n","path":"Inbox.md"}})");
}

TEST_F(Methods, ResourcesListAndRead) {
  EXPECT_EQ(result("resources/list", nullptr).dump(),
            R"({"resources":[{"mimeType":"text/markdown","name":"Inbox.md","uri":"note://Inbox.md"},)"
            R"({"mimeType":"text/markdown","name":"sub/Deep.md","uri":"note://sub/Deep.md"}]})");
  // The cursor is an offset into the list: `+1` and `001` both mean 1, which skips one of the two
  // notes.
  EXPECT_EQ(result("resources/list", {{"cursor", "+1"}})["resources"].size(), 1u);
  EXPECT_EQ(result("resources/list", {{"cursor", "001"}})["resources"].size(), 1u);
  // An offset past the end is an empty page without `nextCursor`, not an error.
  EXPECT_EQ(result("resources/list", {{"cursor", "5000"}}), (json::Value{{"resources", json::Value::array()}}));
  // The last value has only digits but does not fit in 64 bits, and `+` has no digit after the
  // sign.
  for (const char* bad : {"", "-1", " 5", "5x", "+", "99999999999999999999"}) {
    EXPECT_EQ(error("resources/list", {{"cursor", bad}})["message"],
              "`cursor` is `" + std::string(bad) + "`, it must be a page offset in digits");
  }
  // Null does not count as an absent cursor.
  EXPECT_EQ(error("resources/list", {{"cursor", nullptr}})["message"], "`cursor` must be a string");

  // Spaces around the path are dropped, and the reply gives the trimmed address.
  EXPECT_EQ(result("resources/read", {{"uri", "note:// Inbox.md "}}).dump(),
            R"({"contents":[{"mimeType":"text/markdown","text":"# Inbox\nhello\n","uri":"note://Inbox.md"}]})");
  // Three spaces trim to nothing, so that address names no note, just like the bare scheme.
  for (const char* bad : {"note://", "note://   ", "file://Inbox.md"}) {
    EXPECT_EQ(error("resources/read", {{"uri", bad}}),
              (json::Value{{"code", -32602},
                           {"message", "`" + std::string(bad) + "` is not a `note://` resource naming a note"}}));
  }
  EXPECT_EQ(error("resources/read", json::Value::object())["message"], "`uri` must be a string");
  EXPECT_EQ(error("resources/read", {{"uri", "note://Missing.md"}})["message"], "`Missing.md` does not exist");
  EXPECT_EQ(error("resources/read", {{"uri", "note://../x.md"}})["code"], -32602);
}

// Resource addresses are URIs: each path segment percent-encoded, and a
// read takes the encoded form as well as the raw path.
TEST(Resources, AddressesArePercentEncodedUris) {
  // The names cover a space, non-ASCII bytes, the URI characters `%`, `#` and `?`, and a name that
  // already looks encoded. The slash after `\xa9` also ends the hex escape, which would otherwise
  // take in following hex digits.
  Vault vault("uris", {{"Anan 6391.md", "a\n"}, {"caf\xc3\xa9/50% #1?.md", "b\n"}, {"a%20b.md", "literal\n"}});
  auto server = make_server(vault.root, mcp::Options{}, nullptr, false);
  auto ok = [&](const std::string& method, const json::Value& params) {
    json::Value reply = ask(*server, request(method, params));
    EXPECT_TRUE(reply.contains("result")) << reply.dump();
    return reply.value("result", json::Value());
  };
  json::Value listed = ok("resources/list", nullptr)["resources"];
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0], (json::Value{{"mimeType", "text/markdown"}, {"name", "Anan 6391.md"}, {"uri", "note://Anan%206391.md"}}));
  // The `%` in the name is itself encoded as `%25`, so decoding once gives back `a%20b.md` and not
  // `a b.md`.
  EXPECT_EQ(listed[1]["uri"], "note://a%2520b.md");
  EXPECT_EQ(listed[2]["uri"], "note://caf%C3%A9/50%25%20%231%3F.md");
  // Each listed address must read back the bytes of its own file and come back unchanged in the
  // reply.
  for (const auto& r : listed) {
    json::Value read = ok("resources/read", {{"uri", r["uri"]}});
    EXPECT_EQ(read["contents"][0]["uri"], r["uri"]) << r.dump();
    EXPECT_EQ(read["contents"][0]["text"], slurp(vault.root / r["name"].get<std::string>())) << r.dump();
  }
  // The raw path still reads, and a literal `%` name wins only when no note
  // has the decoded name.
  EXPECT_EQ(ok("resources/read", {{"uri", "note://Anan 6391.md"}})["contents"][0]["uri"], "note://Anan%206391.md");
  // In a raw address `#` and `?` belong to the file name; they do not start a fragment or a query.
  EXPECT_EQ(ok("resources/read", {{"uri", "note://caf\xc3\xa9/50% #1?.md"}})["contents"][0]["text"], "b\n");
  // This decodes to `a b.md`, which the vault lacks, so the literal name is read.
  EXPECT_EQ(ok("resources/read", {{"uri", "note://a%20b.md"}})["contents"][0]["text"], "literal\n");
  EXPECT_EQ(ok("resources/read", {{"uri", "note://Anan%206391.md"}})["contents"][0]["text"], "a\n");
  // The message names the decoded path, not the address as sent.
  json::Value missing = ask(*server, request("resources/read", {{"uri", "note://No%20such.md"}}));
  EXPECT_EQ(missing["error"]["message"], "`No such.md` does not exist");
}

TEST(Resources, PagesOfAThousand) {
  std::map<std::string, std::string> files;
  // Padding to four digits makes name order equal number order, so the page at offset 1000 starts
  // with `n1000.md`.
  for (int i = 0; i < 2500; ++i) files[fmt::format("n{:04}.md", i)] = "x\n";
  Vault vault("paging", files);
  auto server = make_server(vault.root, mcp::Options{}, nullptr, false);
  auto page = [&](const json::Value& params) { return ask(*server, request("resources/list", params))["result"]; };
  json::Value first = page(nullptr);
  EXPECT_EQ(first["resources"].size(), 1000u);
  EXPECT_EQ(first["resources"][0]["name"], "n0000.md");
  EXPECT_EQ(first["nextCursor"], "1000");
  json::Value second = page({{"cursor", "1000"}});
  EXPECT_EQ(second["resources"][0]["name"], "n1000.md");
  EXPECT_EQ(second["nextCursor"], "2000");
  json::Value last = page({{"cursor", "2000"}});
  EXPECT_EQ(last["resources"].size(), 500u);
  // 2000 + 500 reaches the 2500 notes, so no cursor follows.
  EXPECT_FALSE(last.contains("nextCursor"));
  // A full page can be the last one: 1500 + 1000 = 2500, so the client is not sent on to an empty
  // page.
  EXPECT_FALSE(page({{"cursor", "1500"}}).contains("nextCursor"));
}

}  // namespace
