// The block and JSON-block commands through the registry.
#include <gtest/gtest.h>

#include "command_runner.hpp"
#include "vault_fixture.hpp"

using fixture::Runner;
using fixture::TempVault;
using json::Value;

TEST(BlockList, KindsAndByteRanges) {
  TempVault v;
  v.write("n.md", "---\na: 1\n---\n# Été\n\n- item\n");
  v.write("empty.md", "");
  auto s = v.open_read_only();
  Runner run(s);
  // The blanks around the path are trimmed, and the answer carries the trimmed path.
  const Value out = run.ok("block.list", {{"path", " n.md "}});
  EXPECT_EQ(out["path"], "n.md");
  // Offsets are bytes: the heading's five-letter-wide text is three letters, two of them taking
  // two bytes, so it runs from 15 to 20. The heading's range stops before its line break, whereas
  // the frontmatter's includes the one after its closing line (4 + 5 + 4 = 13). The blank line at
  // 21 makes no block. Comparing the dump pins the shape of `kind` as well, a plain string or an
  // object with details.
  EXPECT_EQ(out["blocks"].dump(),
            R"([{"kind":"Frontmatter","range":{"end":13,"start":0},"text_range":{"end":9,"start":4}},)"
            R"({"kind":{"Heading":1},"range":{"end":20,"start":13},"text_range":{"end":20,"start":15}},)"
            R"({"kind":{"ListItem":{"ordered":false}},"range":{"end":28,"start":22},"text_range":{"end":28,"start":24}}])");
  EXPECT_EQ(run.ok("block.list", {{"path", "empty.md"}})["blocks"], Value::array());
  // Editing needs a writable session.
  auto r = run.registry.run(s, "block.delete", Value{{"path", "n.md"}, {"index", 0}});
  EXPECT_EQ(r.error().code(), "disabled");
}

TEST(BlockEdits, WriteTheNoteAndReportTheCaret) {
  TempVault v;
  v.write("n.md", "A\n\nB\n\n- item\n");
  auto s = v.open();
  Runner run(s);
  // Indexes count blocks from 0 and refer to the note as it is at that moment, so every later call
  // here depends on the edits before it. The caret goes to the start of the moved block.
  EXPECT_EQ(run.ok("block.move", {{"path", "n.md"}, {"index", 1}, {"direction", "up"}}),
            (Value{{"caret", 0}, {"changed", true}, {"path", "n.md"}}));
  EXPECT_EQ(v.read("n.md"), "B\n\nA\n\n- item\n");
  // The copy begins at byte 13, after `- item` at 6 to 12 and its line break. It follows directly,
  // without a blank line, so both stay in one list.
  EXPECT_EQ(run.ok("block.duplicate", {{"path", "n.md"}, {"index", 2}})["caret"], 13);
  EXPECT_EQ(v.read("n.md"), "B\n\nA\n\n- item\n- item\n");
  // The blank line after the block goes with it, so the note doesn't begin with an empty line.
  EXPECT_EQ(run.ok("block.delete", {{"path", "n.md"}, {"index", 0}})["caret"], 0);
  EXPECT_EQ(v.read("n.md"), "A\n\n- item\n- item\n");
  // The level is read as a number, so `+02` means 2. The block starts at byte 3 and `## item` is 7
  // bytes long, which puts the caret at its end, 10.
  EXPECT_EQ(run.ok("block.turn_into", {{"path", "n.md"}, {"index", 1}, {"target", "heading+02"}})["caret"], 10);
  EXPECT_EQ(v.read("n.md"), "A\n\n## item\n- item\n");
  // A paragraph turned into a paragraph: nothing to write.
  EXPECT_EQ(run.ok("block.turn_into", {{"path", "n.md"}, {"index", 0}, {"target", "paragraph"}}),
            (Value{{"caret", 1}, {"changed", false}, {"path", "n.md"}}));
  EXPECT_EQ(run.ok("block.turn_into", {{"path", "n.md"}, {"index", 0}, {"target", "callout:"}})["changed"], true);
  EXPECT_EQ(v.read("n.md"), "> [!]\n> A\n\n## item\n- item\n");
  // The note index follows the write.
  EXPECT_EQ(s.index.note("n.md")->headings.size(), 1u);
}

TEST(BlockEdits, RefusalsInCheckOrder) {
  TempVault v;
  v.write("n.md", "---\na: 1\n---\npara\n");
  auto s = v.open();
  Runner run(s);
  struct Case {
    std::string id;
    Value params;
    std::string code, message;
  };
  // Several rows carry two faults, and the answer shows which check runs first: a wrong direction
  // or target is reported before the bad path, and a bad path before the negative index. A line
  // break or `]` in a callout name is refused because the name is written inside `[!...]`.
  // `heading300` gets the message for a missing level, while 0 and 7 get the one about the range.
  const std::vector<Case> cases = {
      {"block.move", {{"path", "bad.txt"}, {"index", 0}, {"direction", "Up"}}, "invalid_params",
       "`direction` is `up` or `down`, not `Up`"},
      {"block.turn_into", {{"path", "bad.txt"}, {"index", 0}, {"target", "Heading1"}}, "invalid_params",
       "unknown target `Heading1`"},
      {"block.turn_into", {{"path", "n.md"}, {"index", 0}, {"target", "callout:x\n> injected"}}, "invalid_params",
       "unknown target `callout:x\n> injected`"},
      {"block.turn_into", {{"path", "n.md"}, {"index", 0}, {"target", "callout:x]"}}, "invalid_params",
       "unknown target `callout:x]`"},
      {"block.turn_into", {{"path", "n.md"}, {"index", 0}, {"target", "heading"}}, "invalid_params",
       "`heading` needs a level, e.g. `heading2`"},
      {"block.turn_into", {{"path", "n.md"}, {"index", 0}, {"target", "heading300"}}, "invalid_params",
       "`heading` needs a level, e.g. `heading2`"},
      {"block.turn_into", {{"path", "n.md"}, {"index", 0}, {"target", "heading7"}}, "invalid_params",
       "heading level must be 1 to 6"},
      {"block.turn_into", {{"path", "n.md"}, {"index", 0}, {"target", "heading0"}}, "invalid_params",
       "heading level must be 1 to 6"},
      {"block.delete", {{"path", "bad.txt"}, {"index", -1}}, "invalid_path", ""},
      {"block.delete", {{"path", "../out.md"}, {"index", 0}}, "invalid_path", ""},
      {"block.delete", {{"path", "n.md"}, {"index", -1}}, "invalid_params", "`index` must be an integer from 0 up"},
      {"block.delete", {{"path", "gone.md"}, {"index", 0}}, "not_found", "`gone.md` does not exist"},
      {"block.delete", {{"path", "n.md"}, {"index", 9}}, "invalid_params", "no block at index 9"},
      {"block.move", {{"path", "n.md"}, {"index", 1}, {"direction", "up"}}, "invalid_params",
       "frontmatter cannot move"},
      {"block.turn_into", {{"path", "n.md"}, {"index", 0}, {"target", "quote"}}, "invalid_params",
       "block type cannot be converted"},
      {"json.format_block", {{"path", "n.md"}, {"index", 1}}, "invalid_params", "only code blocks hold JSON"},
      {"json.minify_block", {{"path", "n.md"}, {"index", -2}}, "invalid_params",
       "`index` must be an integer from 0 up"},
  };
  for (const auto& c : cases) {
    const auto e = run.failed(c.id, c.params);
    EXPECT_EQ(e.code, c.code) << c.id << " " << c.params.dump();
    // An empty message in the table means that only the code is compared.
    if (!c.message.empty()) {
      EXPECT_EQ(e.message, c.message) << c.id << " " << c.params.dump();
    }
  }
  // The note is compared once at the end, which covers all the refusals together: none of them may
  // write.
  EXPECT_EQ(v.read("n.md"), "---\na: 1\n---\npara\n");
  // A missing direction is the registry's refusal.
  auto r = run.registry.run(s, "block.move", Value{{"path", "n.md"}, {"index", 0}});
  EXPECT_EQ(r.error().code(), "invalid_params");
}

TEST(JsonBlocks, FormatMinifyAndTheirErrors) {
  TempVault v;
  v.write("n.md", "```ts\n[1, {\"a\": 2}]\n```\n\n```\n42\n```\n\n```json\n{\"a\":\n```\n");
  auto s = v.open();
  Runner run(s);
  // The fence is labelled `ts`, so the command goes by the content and not by the label. The caret
  // is placed at the start of the body, right after the six bytes of the fence line.
  EXPECT_EQ(run.ok("json.format_block", {{"path", "n.md"}, {"index", 0}}),
            (Value{{"caret", 6}, {"changed", true}, {"path", "n.md"}}));
  EXPECT_EQ(v.read("n.md").substr(0, 38), "```ts\n[\n  1,\n  {\n    \"a\": 2\n  }\n]\n```\n");
  // Formatting what is already formatted reports no change, so the command can be repeated without
  // rewriting the note.
  EXPECT_EQ(run.ok("json.format_block", {{"path", "n.md"}, {"index", 0}}),
            (Value{{"caret", 6}, {"changed", false}, {"path", "n.md"}}));
  EXPECT_EQ(run.ok("json.minify_block", {{"path", "n.md"}, {"index", 0}})["changed"], true);
  EXPECT_EQ(v.read("n.md").substr(0, 22), "```ts\n[1,{\"a\":2}]\n```\n");
  // `42` is valid JSON, but a bare value is refused: only an object or an array counts.
  EXPECT_EQ(run.failed("json.format_block", {{"path", "n.md"}, {"index", 1}}).message,
            "the code block holds no JSON object or array");
  EXPECT_EQ(run.failed("json.format_block", {{"path", "n.md"}, {"index", 2}}).message,
            "invalid JSON at line 1, column 6: unexpected end of input, expected a value");
  EXPECT_EQ(run.failed("json.format_block", {{"path", "n.md"}, {"index", 3}}).message, "no block at index 3");
}

TEST(BlockEdits, AnOpenBufferTakesEachEditAsOneUndoStep) {
  TempVault v;
  v.write("n.md", "A\n\nB\n\n```\n[1,2]\n```\n");
  auto s = v.open();
  Runner run(s);
  run.ok("buffer.open", {{"path", "n.md"}});
  // This edit exists only in the buffer. The block commands that follow must start from `Z`, not
  // from the `A` on disk.
  run.ok("buffer.edit", {{"path", "n.md"}, {"start", 0}, {"end", 1}, {"text", "Z"}});
  EXPECT_EQ(run.ok("block.list", {{"path", "n.md"}})["blocks"].size(), 3u);
  run.ok("block.move", {{"path", "n.md"}, {"index", 0}, {"direction", "down"}});
  run.ok("json.format_block", {{"path", "n.md"}, {"index", 2}});
  const auto& b = s.buffers.at("n.md");
  EXPECT_EQ(b.text, "B\n\nZ\n\n```\n[\n  1,\n  2\n]\n```\n");
  // One step each for the typed edit, the move and the formatting.
  EXPECT_EQ(b.undo_steps.size(), 3u);
  // A step keeps only the part that differs: `[` and `]` are the same before and after, so `1,2`
  // is what was removed.
  EXPECT_EQ(b.undo_steps.back().removed, "1,2");
  EXPECT_EQ(v.read("n.md"), "A\n\nB\n\n```\n[1,2]\n```\n");
  run.ok("buffer.undo", {{"path", "n.md"}});
  run.ok("buffer.undo", {{"path", "n.md"}});
  // Two undos take back the formatting and the move in turn, and the typed `Z` remains as the one
  // step left.
  EXPECT_EQ(s.buffers.at("n.md").text, "Z\n\nB\n\n```\n[1,2]\n```\n");
  // A refused edit leaves the buffer and its history alone.
  run.failed("block.delete", {{"path", "n.md"}, {"index", 7}});
  EXPECT_EQ(s.buffers.at("n.md").undo_steps.size(), 1u);
}
