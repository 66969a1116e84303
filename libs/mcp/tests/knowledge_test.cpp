// Over one MCP session the knowledge index follows the notes a client
// writes, renames and deletes, whether the indexes were built at open or in
// the background.
#include <algorithm>

#include "support.hpp"

namespace {

using namespace mcp_test;
using engine::vault::session::Indexing;

std::vector<std::string> found(Server& server, const std::string& query) {
  std::vector<std::string> out;
  const json::Value r = tool_ok(server, "knowledge_search", {{"query", query}});
  for (const auto& p : r["passages"]) out.push_back(p["path"]);
  std::sort(out.begin(), out.end());
  return out;
}

void follow_changes(Server& server) {
  EXPECT_EQ(found(server, "apples"), (std::vector<std::string>{"a.md"}));
  tool_ok(server, "note_write", {{"path", "b.md"}, {"content", "ripe pears"}});
  EXPECT_EQ(found(server, "pears"), (std::vector<std::string>{"b.md"}));
  tool_ok(server, "note_rename", {{"from", "b.md"}, {"to", "fruit/c.md"}});
  EXPECT_EQ(found(server, "pears"), (std::vector<std::string>{"fruit/c.md"}));
  tool_ok(server, "note_delete", {{"path", "fruit/c.md"}});
  EXPECT_TRUE(found(server, "pears").empty());
  EXPECT_EQ(tool_ok(server, "vault_context", {{"query", "apples"}})["tokens"], 2);
}

TEST(KnowledgeTools, FollowWritesRenamesAndDeletes) {
  Vault vault("knowledge", {{"a.md", "apples"}});
  auto server = make_server(vault.root, mcp::Options{true, true, false});
  follow_changes(*server);
}

TEST(KnowledgeTools, FollowChangesAfterABackgroundBuildWhichWritesTheCache) {
  Vault vault("knowledge-bg", {{"a.md", "apples"}});
  auto session = Session::open_with(vault.root, engine::prefs::config::SessionConfig::make_default(), 0,
                                    Indexing::OnFirstUse);
  ASSERT_TRUE(session);
  Registry registry;
  ASSERT_TRUE(engine::commands::register_all(registry));
  Server server(std::move(*session), std::move(registry), mcp::Options{true, true, false}, vault.root.string());
  server.session.index_in_background();
  follow_changes(server);
  // The build ran read-only; the writable session wrote what it learned.
  EXPECT_EQ(slurp(vault.root / ".vellumtide/knowledge-vocab.json"), R"({"version":1,"notes":{"a.md":[["apple"]]}})");
}

}  // namespace
