// Block, JSON-block and slash-menu commands as tools over one MCP session.
#include "support.hpp"

namespace {

using namespace mcp_test;
using json::Value;

}  // namespace

// Calls the block, JSON and slash-menu tools by name and checks both their replies and the files
// in the vault. In the first test writing is on: the tools edit the text held since buffer_open,
// and the disk is compared before and after buffer_save, so the order of open, edit, undo and save
// matters. The second test uses default options, under which listing and menu answers work while
// edits are refused.
TEST(BlockTools, EditsGoToTheOpenBufferAsOneUndoStepEach) {
  Vault vault("blocks", {{"n.md", "A\n\nB\n\n```\n[1, 2]\n```\n"}});
  auto server = make_server(vault.root, mcp::Options{true, false, false});
  ASSERT_TRUE(server);
  tool_ok(*server, "buffer_open", {{"path", "n.md"}});
  // A and B swap to give "B\n\nA\n\n", and the caret follows A to offset 3.
  EXPECT_EQ(tool_ok(*server, "block_move", {{"path", "n.md"}, {"index", 0}, {"direction", "down"}}),
            (Value{{"caret", 3}, {"changed", true}, {"path", "n.md"}}));
  EXPECT_EQ(tool_ok(*server, "json_format_block", {{"path", "n.md"}, {"index", 2}})["changed"], true);
  // "B\n\nA\n\n" puts the start at 6. The formatted array takes 13 bytes between a 4-byte opening
  // fence line and 3 closing backticks: 6 + 4 + 13 + 3 = 26, without the last line feed.
  EXPECT_EQ(tool_ok(*server, "block_list", {{"path", "n.md"}})["blocks"][2]["range"],
            (Value{{"end", 26}, {"start", 6}}));
  // The file is untouched until the buffer is saved.
  EXPECT_EQ(slurp(vault.root / "n.md"), "A\n\nB\n\n```\n[1, 2]\n```\n");
  const auto err = tool_err(*server, "block_delete", {{"path", "n.md"}, {"index", 9}});
  EXPECT_EQ(err["code"], "invalid_params");
  EXPECT_EQ(err["message"], "no block at index 9");
  // Two undos match the two edits. The refused delete left no step, so the third undo finds
  // nothing.
  EXPECT_EQ(tool_ok(*server, "buffer_undo", {{"path", "n.md"}})["undone"], true);
  EXPECT_EQ(tool_ok(*server, "buffer_undo", {{"path", "n.md"}})["undone"], true);
  EXPECT_EQ(tool_ok(*server, "buffer_undo", {{"path", "n.md"}})["undone"], false);
  tool_ok(*server, "buffer_save", {{"path", "n.md"}});
  EXPECT_EQ(slurp(vault.root / "n.md"), "A\n\nB\n\n```\n[1, 2]\n```\n");
}

TEST(BlockTools, ReadOnlyServerListsAndAnswersTheMenu) {
  Vault vault("blocks-ro", {{"n.md", "# H\n"}});
  auto server = make_server(vault.root, mcp::Options{});
  ASSERT_TRUE(server);
  EXPECT_EQ(tool_ok(*server, "block_list", {{"path", "n.md"}})["blocks"].size(), 1u);
  EXPECT_EQ(tool_ok(*server, "slash_callout_tip", Value::object())["cursor"], 9);
  EXPECT_EQ(tool_ok(*server, "slash_list", {{"query", "table"}})["entries"][0]["id"], "slash.table");
  EXPECT_EQ(tool_ok(*server, "slash_trigger_ok", {{"line", "/"}, {"col", 0}})["ok"], true);
  EXPECT_EQ(tool_err(*server, "block_move", {{"path", "n.md"}, {"index", 0}, {"direction", "up"}})["code"],
            "read_only");
  EXPECT_EQ(tool_err(*server, "slash_canvas", Value::object())["code"], "read_only");
  // The refusal has to come before the canvas file is created.
  EXPECT_FALSE(std::filesystem::exists(vault.root / "Untitled.canvas"));
}
