/*
 * Checks which brackets count as footnote references, definitions or inline footnotes, and which
 * are left to other constructs. The table tests hand a whole text to `golden` and compare a
 * listing with one entry per item, made of its debug form and then its source text in brackets; an
 * empty listing means nothing was found. The last two tests call the footnote pass directly, to
 * check its work limit and its test for the start of a line's content.
 */
#include "markdown/scanning/footnotes.hpp"

#include <gtest/gtest.h>

#include "golden.hpp"

namespace markdown {
namespace {

using testing::golden;
using testing::GoldenCase;

TEST(Footnotes, ReferencesAndDefinitions) {
  // One label at the longest accepted length and one a single character over it.
  const std::string label100(100, 'x');
  const std::string label101(101, 'x');
  // A definition's source text includes its colon, a reference's does not. Code, links, math and
  // comments hide a reference inside them. In the wiki link case the first `]]` closes the link,
  // so the target is `a[^1` and one bracket stays outside.
  const GoldenCase cases[] = {
      {"reference", "Text[^1] more", "Footnote { label: \"1\" } [[^1]]\n"},
      {"definition at a line start", "[^1]: the note", "FootnoteDef { label: \"1\" } [[^1]:]\n"},
      {"a colon mid-line is not a definition", "a [^1]: x", "Footnote { label: \"1\" } [[^1]]\n"},
      {"definition in a quote", "> [^q]: quoted", "FootnoteDef { label: \"q\" } [[^q]:]\n"},
      {"definition in a list", "- [^l]: listed", "FootnoteDef { label: \"l\" } [[^l]:]\n"},
      {"a space in the label", "[^a b]", ""},
      {"an empty label", "[^]", ""},
      {"100 characters", "[^" + label100 + "]", "Footnote { label: \"" + label100 + "\" } [[^" + label100 + "]]\n"},
      {"101 characters", "[^" + label101 + "]", ""},
      {"in inline code", "`[^1]`", ""},
      {"in a link", "[see [^1]](x.md)", "Link { text: \"see [^1]\", dest: \"x.md\", internal: true } [[see [^1]](x.md)]\n"},
      {"in math", "$[^1]$", "Math { display: false } [$[^1]$]\n"},
      {"in a comment", "%% [^1] %%", "Comment [%% [^1] %%]\n"},
      {"in a wiki link", "[[a[^1]]]", "WikiLink { target: \"a[^1\", subpath: None, alias: None } [[[a[^1]]]\n"},
  };
  for (const GoldenCase& c : cases) EXPECT_EQ(golden(c.text), c.want) << c.name;
}

TEST(Footnotes, InlineFootnotes) {
  // An inline footnote that meets math or a task box is dropped, and the other item is reported
  // alone.
  const GoldenCase cases[] = {
      {"nested brackets balance", "x ^[a [b] c] y", "InlineFootnote [^[a [b] c]]\n"},
      {"a blank line ends the attempt", "^[a\n\nb]", ""},
      {"a blank line with spaces too", "^[a\n  \nb]", ""},
      {"a single line break is fine", "^[a\nb]", "InlineFootnote [^[a\nb]]\n"},
      {"unclosed", "^[never", ""},
      {"escaped caret", "\\^[x]", ""},
      {"a reference inside is not reported", "^[a [^1] b]", "InlineFootnote [^[a [^1] b]]\n"},
      {"running into CommonMark math", "^[a $m$ b]", "Math { display: false } [$m$]\n"},
      {"running into a task box", "- [ ] ^[a\n- [x] b]", "TaskItem { checked: false } [[ ]]\nTaskItem { checked: true } [[x]]\n"},
  };
  for (const GoldenCase& c : cases) EXPECT_EQ(golden(c.text), c.want) << c.name;

  // The limit counts only the text between the brackets: 2000 bytes fit and 2001 give no item.
  const std::string fits = "^[" + std::string(2000, 'a') + "]";
  EXPECT_EQ(golden(fits), "InlineFootnote [" + fits + "]\n");
  const std::string over = "^[" + std::string(2001, 'a') + "]";
  EXPECT_EQ(golden(over), "");
}

TEST(Footnotes, WorkBudgetStopsPathologicalText) {
  // Each `[^1]:` after the first re-reads its whole line prefix to see
  // whether it starts the line; the budget ends the pass long before the
  // end of the line and keeps what was found.
  std::string line;
  // This makes one line of 100,000 bytes, 5 for each repeat.
  for (int i = 0; i < 20000; ++i) line += "[^1]:";
  const std::vector<Item> items =
      scanning::footnotes::footnote_pass(line, scanning::math_scan::Covered(), std::vector<std::size_t>{});
  ASSERT_FALSE(items.empty());
  EXPECT_LT(items.size(), 20000u);
  // Only the first label starts the line. The second has text before it, so it is a reference even
  // though a colon follows.
  EXPECT_EQ(items[0].kind.type(), ItemKind::Type::FootnoteDef);
  EXPECT_EQ(items[1].kind.type(), ItemKind::Type::Footnote);
}

TEST(Footnotes, AtContentStart) {
  const std::string text = "> - [^a]: x\nb [^c]";
  scanning::math_scan::Covered none;
  std::vector<std::size_t> starts;
  scanning::footnotes::Pass pass(text, none, starts);
  // Offset 4 is the bracket after the quote and list markers, and offset 12 is the first byte of
  // the second line. Offset 2 is the list marker itself, and offset 14 has `b ` before it, so
  // neither starts content.
  EXPECT_TRUE(pass.at_content_start(4));
  EXPECT_FALSE(pass.at_content_start(2));
  EXPECT_TRUE(pass.at_content_start(12));
  EXPECT_FALSE(pass.at_content_start(14));
}

}  // namespace
}  // namespace markdown
