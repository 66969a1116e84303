#include "markdown/scanning/math_scan.hpp"

#include <gtest/gtest.h>

#include "golden.hpp"

namespace markdown::scanning::math_scan {
namespace {

std::string alone(std::string_view text, std::vector<Range> covered = {}, std::vector<Range> blocked = {}) {
  return markdown::testing::golden(text, math_pass(text, Covered(std::move(covered)), Covered(std::move(blocked))));
}

TEST(MathPass, PairsDelimitersInPlainText) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"a space after the opener", "$ a$", ""},
      {"the attempt ends at a dollar after a space", "$a $b$", "Math { display: false } [$b$]\n"},
      {"four dollars: empty content", "$$$$", ""},
      {"inline math stops at a blank line", "$a\n\nb$", ""},
      {"inline math stops at a blank CRLF line", "$a\r\n\r\nb$", ""},
      {"display math may span blank lines", "$$a\n\nb$$", "Math { display: true } [$$a\n\nb$$]\n"},
      {"bracket math may span blank lines", "\\[a\n\nb\\]", "Math { display: true } [\\[a\n\nb\\]]\n"},
      {"paren math", "x \\(a+b\\) y", "Math { display: false } [\\(a+b\\)]\n"},
      {"an escaped dollar does not close", "$a\\$b$", "Math { display: false } [$a\\$b$]\n"},
      {"two backslashes open nothing", "\\\\(x\\)", ""},
      {"three backslashes: the third opens", "\\\\\\(x\\)", "Math { display: false } [\\(x\\)]\n"},
      {"an escaped dollar opens nothing", "\\$a$", ""},
      {"single then double", "$a$ $$b$$", "Math { display: false } [$a$]\nMath { display: true } [$$b$$]\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(alone(c.text), c.want) << c.name;
}

TEST(MathPass, CoveredAndBlockedText) {
  // Jumped-over text does not count as content.
  EXPECT_EQ(alone("$$`c`$$", {{2, 5}}), "");
  // A covered span inside math is jumped over.
  EXPECT_EQ(alone("$a `c` b$", {{3, 6}}), "Math { display: false } [$a `c` b$]\n");
  // Math never runs into an item (a blocked range).
  EXPECT_EQ(alone("$a [[x]] b$", {{3, 8}}, {{3, 8}}), "");
  // An opener inside covered text opens nothing.
  EXPECT_EQ(alone("`$a` b$", {{0, 4}}), "");
  // Every opener before an item runs into it; one after it still pairs.
  EXPECT_EQ(alone("\\[ x \\[ y \\( [[w]] \\[ z \\] \\( v \\)", {{13, 18}}, {{13, 18}}),
            "Math { display: true } [\\[ z \\]]\nMath { display: false } [\\( v \\)]\n");
}

TEST(MathPass, OpenersPilingUpBeforeAnItemAreEachTriedOnce) {
  // Thousands of unclosed openers in front of each of many items: each
  // opener fails at the item, and the pass still finishes, finding the
  // span that follows the last item.
  std::string text;
  std::vector<Range> items;
  for (int block = 0; block < 40; ++block) {
    for (int i = 0; i < 3000; ++i) text += i % 2 ? "\\( " : "\\[ ";
    items.push_back({text.size(), text.size() + 4});
    text += "#tag ";
  }
  text += "\\[ last \\]";
  const std::vector<Item> found = math_pass(text, Covered(items), Covered(items));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].end, text.size());
}

TEST(MathPass, SpanAndCountLimits) {
  std::string fits = "$" + std::string(kMaxSpanBytes - 2, 'a') + "$";
  EXPECT_EQ(math_pass(fits, Covered(), Covered()).size(), 1u);
  std::string over = "$" + std::string(kMaxSpanBytes - 1, 'a') + "$";
  EXPECT_TRUE(math_pass(over, Covered(), Covered()).empty());
  std::string dd = "$$" + std::string(kMaxSpanBytes - 4, 'a') + "$$";
  EXPECT_EQ(math_pass(dd, Covered(), Covered()).size(), 1u);

  std::string many;
  for (std::size_t i = 0; i < kMaxSpans + 5; ++i) many += "$a$ ";
  EXPECT_EQ(math_pass(many, Covered(), Covered()).size(), kMaxSpans);
}

TEST(DefinitionLines, ShapeOfAReferenceDefinition) {
  const std::string text = "[a]: x\n    [b]: y\n[]: z\n   [c]:\n[d] : no\nend [e]: no\n[f]: last";
  const std::vector<Range> lines = definition_lines(text);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(text.substr(lines[0].start, lines[0].end - lines[0].start), "[a]: x\n");
  EXPECT_EQ(text.substr(lines[1].start, lines[1].end - lines[1].start), "   [c]:\n");
  EXPECT_EQ(text.substr(lines[2].start, lines[2].end - lines[2].start), "[f]: last");
}

TEST(Covered, MergesTouchingRangesAndLooksUp) {
  const Covered c({{10, 12}, {0, 3}, {3, 5}, {11, 20}, {30, 30}});
  ASSERT_EQ(c.ranges().size(), 3u);
  EXPECT_EQ(c.ranges()[0], (Range{0, 5}));
  EXPECT_EQ(c.ranges()[1], (Range{10, 20}));
  EXPECT_EQ(c.containing(4)->start, 0u);
  EXPECT_EQ(c.containing(5), nullptr);
  EXPECT_EQ(c.first_ending_after(5)->start, 10u);
  EXPECT_EQ(c.first_starting_at(6)->start, 10u);
  EXPECT_EQ(c.containing(30), nullptr);  // an empty range holds nothing
}

TEST(MathInNotes, CodeCommentsFrontmatterAndDefinitionLines) {
  using markdown::testing::golden;
  EXPECT_EQ(golden("`$a$` %% $b$ %%"), "Comment [%% $b$ %%]\n");
  EXPECT_EQ(golden("---\nk: $c$\n---\n"), "");
  EXPECT_EQ(golden("\\(a #tag b\\)"), "Tag { name: \"tag\" } [#tag]\n");
  EXPECT_EQ(golden("[x]: \\(y\\)\n"), "");
  EXPECT_EQ(golden("a \\(b `c` d\\)"), "Math { display: false } [\\(b `c` d\\)]\n");
  // The CommonMark pass reads `$...$`; the note pass does not read it twice.
  EXPECT_EQ(golden("$x$"), "Math { display: false } [$x$]\n");
}

}  // namespace
}  // namespace markdown::scanning::math_scan
