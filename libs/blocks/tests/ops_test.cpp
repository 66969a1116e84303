/*
 * Tests edits that return a whole new document: raw splices, moving, deleting and duplicating
 * blocks, and converting a block to another type. Inputs are small enough to count by hand, and
 * the results check the text and often the caret, which is a byte offset into the new text.
 * Refusals are told apart by their error or message, so the order of the checks inside an
 * operation is pinned too.
 */
#include <gtest/gtest.h>

#include "blocks/convert.hpp"
#include "blocks/ops.hpp"

namespace {

using namespace blocks;
using ops::Direction;

}  // namespace

TEST(Splice, BoundariesAndAppend) {
  // The é takes bytes 0 and 1, so offset 1 falls inside the character.
  auto bad = splice("é", 1, 2, "x", 0);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "byte range 1..2 is not on char boundaries");
  auto tail = splice("ab", 2, 2, "c", 3);
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->text, "abc");
  EXPECT_EQ(tail->caret, 3u);
  // Position 3 is past the end of a two-byte text, unlike the append at 2 above.
  EXPECT_FALSE(splice("ab", 3, 3, "", 0));
}

TEST(MoveBlock, SwapsAndRestores) {
  auto up = ops::move_block("A\n\nB", 1, Direction::Up);
  ASSERT_TRUE(up);
  EXPECT_EQ(up->text, "B\n\nA");
  EXPECT_EQ(up->caret, 0u);
  // Feeds the first result back in, so the two moves have to cancel out. The caret follows A to
  // offset 3.
  auto down = ops::move_block(up->text, 0, Direction::Down);
  ASSERT_TRUE(down);
  EXPECT_EQ(down->text, "A\n\nB");
  EXPECT_EQ(down->caret, 3u);
}

TEST(MoveBlock, Refusals) {
  const std::string three = "a\n\nb\n\nc\n";
  EXPECT_EQ(ops::move_block(three, 0, Direction::Up).error(), Error::no_neighbour());
  // The upward check at index 0 runs before parsing, so an empty text gives the same error as a
  // first block.
  EXPECT_EQ(ops::move_block("", 0, Direction::Up).error(), Error::no_neighbour());
  EXPECT_EQ(ops::move_block(three, 2, Direction::Down).error(), Error::no_neighbour());
  EXPECT_EQ(ops::move_block(three, 5, Direction::Down).error().message(), "no block at index 5");
  EXPECT_EQ(ops::move_block(three, 5, Direction::Up).error().message(), "no block at index 5");
  // The paragraph itself could move; the refusal comes from the frontmatter it would change places
  // with.
  EXPECT_EQ(ops::move_block("---\nk: v\n---\npara", 1, Direction::Up).error().message(), "frontmatter cannot move");
}

TEST(DeleteBlock, Table) {
  struct Case {
    std::string text;
    std::size_t index;
    std::string want;
  };
  // A middle block goes with the gap after it, the last one with the gap before it, and a lone
  // block leaves its surrounding newlines. Frontmatter can be deleted, although it cannot be moved
  // or duplicated.
  const std::vector<Case> cases = {
      {"a\n\nb\n\nc\n", 1, "a\n\nc\n"},
      {"a\n\nb\n\nc\n", 2, "a\n\nb\n"},
      {"\n\nonly\n\n", 0, "\n\n\n\n"},
      {"---\nk: v\n---\n\nbody", 0, "body"},
  };
  for (const auto& c : cases) {
    auto r = ops::delete_block(c.text, c.index);
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(r->text, c.want) << c.text;
  }
}

TEST(DuplicateBlock, SeparatorByKind) {
  auto item = ops::duplicate_block("- a\n- b", 0);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->text, "- a\n- a\n- b");
  EXPECT_EQ(item->caret, 4u);
  auto heading = ops::duplicate_block("# h\r\n", 0);
  ASSERT_TRUE(heading);
  // The block ends before \r\n, so the copy goes in at offset 3 and the original line ending
  // closes the document. The caret is 3 + 2 = 5.
  EXPECT_EQ(heading->text, "# h\n\n# h\r\n");
  EXPECT_EQ(heading->caret, 5u);
  EXPECT_EQ(ops::duplicate_block("---\na: 1\n---\n", 0).error().message(), "frontmatter cannot be duplicated");
}

TEST(TurnInto, Table) {
  using namespace convert::target;
  struct Case {
    std::string text;
    convert::Target target;
    std::string want;
  };
  // Converting to a heading joins the lines of a paragraph with spaces, whereas a quote prefixes
  // each one. Nested lines under an item are carried over unchanged, a callout's title becomes an
  // ordinary line, and a task converted to a task keeps its checked state. Text after the
  // converted block keeps its own line endings.
  const std::vector<Case> cases = {
      {"one\ntwo", Heading{2}, "## one two"},
      {"one\ntwo", Quote{}, "> one\n> two"},
      {"# Title #", Paragraph{}, "Title #"},
      {"#", Bullet{}, "- "},
      {"- [x] done", Task{}, "- [x] done"},
      {"- item", Task{}, "- [ ] item"},
      {"plain", Task{}, "- [ ] plain"},
      {"  - item", Numbered{}, "  1. item"},
      {"  - item", Paragraph{}, "item"},
      {"- top\n  - nested", Paragraph{}, "top\n  - nested"},
      {"- top\n  - nested", Heading{1}, "# top\n  - nested"},
      {"> [!tip]- My title\n> body", Paragraph{}, "My title\nbody"},
      {"> [!tip]- My title\n> body", Callout{"warning"}, "> [!warning]\n> My title\n> body"},
      {"> [!note]", Paragraph{}, ""},
      {"> [!note]", Quote{}, ""},
      {"> [!note]", Heading{1}, "# "},
      {"text", Callout{""}, "> [!]\n> text"},
      {"a\r\nb\r\n\r\nnext", Quote{}, "> a\n> b\r\n\r\nnext"},
      {"- a\r\n  - b\r\n", Paragraph{}, "a\n  - b\r\n"},
  };
  for (const auto& c : cases) {
    auto r = convert::turn_into(c.text, 0, c.target);
    // The message is evaluated only when the assertion fails, so error() is not called on a
    // successful result.
    ASSERT_TRUE(r) << c.text << ": " << r.error().message();
    EXPECT_EQ(r->text, c.want) << c.text;
  }
}

TEST(TurnInto, RefusalsAndCaret) {
  using namespace convert::target;
  // One document for each refused kind: table, code fence, divider, frontmatter and embed.
  for (std::string text : {"| a |", "```\nx\n```", "---", "---\na: 1\n---\n", "![[x.png]]"}) {
    auto r = convert::turn_into(text, 0, Paragraph{});
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message(), "block type cannot be converted") << text;
  }
  EXPECT_EQ(convert::turn_into("x", 0, Heading{7}).error().message(), "heading level must be 1 to 6");
  EXPECT_EQ(convert::turn_into("x", 3, Heading{1}).error().message(), "no block at index 3");
  // Converting to the same type leaves the text alone; the caret goes to the end of the word, 1 +
  // 4 = 5.
  auto same = convert::turn_into("\nword\n", 0, Paragraph{});
  ASSERT_TRUE(same);
  EXPECT_EQ(same->text, "\nword\n");
  EXPECT_EQ(same->caret, 5u);
}
