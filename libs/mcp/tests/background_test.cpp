// A server whose indexes are built in the background answers as one whose
// indexes were built at open: the calls that need no index at once, the
// others once the build is taken over, writes included.
#include "support.hpp"

namespace {

using namespace mcp_test;
using engine::vault::session::Indexing;

std::unique_ptr<Server> background_server(const fs::path& root, bool write) {
  auto session = write ? Session::open_with(root, engine::prefs::config::SessionConfig::make_default(), 0,
                                            Indexing::OnFirstUse)
                       : Session::open_read_only(root, 0, Indexing::OnFirstUse);
  if (!session) {
    ADD_FAILURE() << session.error().message();
    return nullptr;
  }
  Registry registry;
  if (auto r = engine::commands::register_all(registry); !r) ADD_FAILURE() << r.error().message();
  auto server = std::make_unique<Server>(std::move(*session), std::move(registry), mcp::Options{write, false, false},
                                         root.string());
  server->session.index_in_background();
  return server;
}

std::string without(std::string text, const fs::path& root) {
  for (const std::string& r : {fs::canonical(root).string(), root.string()}) {
    for (std::size_t at = text.find(r); at != std::string::npos; at = text.find(r, at)) text.replace(at, r.size(), "<root>");
  }
  return text;
}

const std::map<std::string, std::string> kNotes = {
    {"Alpha.md", "---\ntags: [garden]\n---\nAlpha links to [[Beta]] and [[Nowhere]].\n"},
    {"Beta.md", "Beta says hello to [[Alpha]].\n"},
    {"sub/Gamma.md", "Gamma mentions alpha and #garden.\n"},
};

TEST(BackgroundIndexing, AnswersAsAnOpenIndexedServer) {
  for (bool write : {false, true}) {
    Vault lazy_vault("bg-lazy", kNotes);
    Vault eager_vault("bg-eager", kNotes);
    auto lazy = background_server(lazy_vault.root, write);
    auto eager = make_server(eager_vault.root, mcp::Options{write, false, false});
    ASSERT_TRUE(lazy && eager);

    // Needs no index: answered while the build may still run.
    EXPECT_EQ(ask(*lazy, request("tools/list", nullptr)), ask(*eager, request("tools/list", nullptr)));
    EXPECT_EQ(call_tool(*lazy, "read_note", {{"path", "Beta.md"}}),
              call_tool(*eager, "read_note", {{"path", "Beta.md"}}));

    std::vector<std::pair<std::string, json::Value>> calls = {
        {"search", {{"query", "alpha"}}},
        {"get_backlinks", {{"path", "Alpha.md"}}},
        {"vault_info", json::Value::object()},
        {"list_tags", json::Value::object()},
        {"notes_by_tag", {{"tag", "garden"}}},
        {"lint_check", {{"path", "Alpha.md"}}},
        // Read again once every part is taken over.
        {"search", {{"query", "alpha"}}},
        {"get_backlinks", {{"path", "Beta.md"}}},
    };
    if (write) {
      calls.push_back({"write_note", {{"path", "New.md"}, {"content", "New links [[Alpha]] zyxw.\n"}}});
      calls.push_back({"search", {{"query", "zyxw"}}});
      calls.push_back({"get_backlinks", {{"path", "Alpha.md"}}});
    }
    for (const auto& [name, args] : calls) {
      // The vault folders differ; everything else is the same.
      EXPECT_EQ(without(call_tool(*lazy, name, args).dump(), lazy_vault.root),
                without(call_tool(*eager, name, args).dump(), eager_vault.root))
          << name << " write=" << write;
    }
    EXPECT_EQ(ask(*lazy, request("resources/list", json::Value::object())),
              ask(*eager, request("resources/list", json::Value::object())));
  }
}

}  // namespace
