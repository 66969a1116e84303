// The extensions the note model needs, event by event.
#include <gtest/gtest.h>

#include <string>

#include "commonmark/commonmark.hpp"

namespace markdown::cm {
namespace {

// Events as `Kind[source]` or `Kind"text"`, one per line.
std::string events(std::string_view md, Options options = {}) {
  // Drains the parser into one string. Slicing md by start and end puts the source range into the
  // expected value, so a wrong offset fails a test just as a wrong kind does. Text and breaks skip
  // that step and show no range.
  Parser p(md, options);
  Event e;
  std::string out;
  while (p.next(e)) {
    switch (e.kind) {
      case EventKind::HeadingStart: out += "H" + std::to_string(e.level) + "["; break;
      case EventKind::HeadingEnd: out += "/H["; break;
      case EventKind::LinkStart: out += "A(" + std::string(e.text) + ")["; break;
      case EventKind::LinkEnd: out += "/A["; break;
      case EventKind::ImageStart: out += "I(" + std::string(e.text) + ")["; break;
      case EventKind::ImageEnd: out += "/I["; break;
      case EventKind::Text: out += "T\"" + std::string(e.text) + "\"\n"; continue;
      case EventKind::Code: out += "C\"" + std::string(e.text) + "\"["; break;
      case EventKind::InlineMath: out += "M["; break;
      case EventKind::DisplayMath: out += "MM["; break;
      case EventKind::TaskMarker: out += e.checked ? "X[" : "O["; break;
      case EventKind::CodeBlock: out += "CB["; break;
      // Level 1 marks a line of an HTML block; other levels are shown as inline HTML.
      case EventKind::Html: out += e.level == 1 ? "HB[" : "HI["; break;
      case EventKind::SoftBreak: out += "SB\n"; continue;
      case EventKind::HardBreak: out += "BR\n"; continue;
    }
    out += std::string(md.substr(e.start, e.end - e.start)) + "]\n";
  }
  return out;
}

// Besides the dollar rules, the last two checks fix what overrides math: a code span keeps its
// dollars as code, and with extensions off they are plain text.
TEST(CommonMarkExtensions, MathRules) {
  EXPECT_EQ(events("a $x+1$ b"), "T\"a \"\nM[$x+1$]\nT\" b\"\n");
  EXPECT_EQ(events("$$\\sum$$"), "MM[$$\\sum$$]\n");
  EXPECT_EQ(events("costs $5 and $6"), "T\"costs $5 and $6\"\n");  // the closer follows a space
  EXPECT_EQ(events("$ x$"), "T\"$ x$\"\n");                          // the opener precedes a space
  EXPECT_EQ(events("$a\\$b$"), "M[$a\\$b$]\n");                      // an escaped dollar does not close
  EXPECT_EQ(events("$$$x$$$"), "T\"$$$x$$$\"\n");
  EXPECT_EQ(events("`$x$`"), "C\"$x$\"[`$x$`]\n");
  EXPECT_EQ(events("$x$", Options{.extensions = false}), "T\"$x$\"\n");
}

// The blank between a box and its text belongs to neither event. After the first check come four
// ways to lose the box: no list item, text in front, no blank behind, and extensions off.
TEST(CommonMarkExtensions, TaskBoxesOnlyAtTheStartOfAListItem) {
  EXPECT_EQ(events("- [x] done\n- [ ] open"), "X[[x]]\nT\"done\"\nO[[ ]]\nT\"open\"\n");
  EXPECT_EQ(events("[x] not in a list"), "T\"[x] not in a list\"\n");
  EXPECT_EQ(events("- a [ ] b"), "T\"a [ ] b\"\n");
  EXPECT_EQ(events("- [x]no space"), "T\"[x]no space\"\n");
  EXPECT_EQ(events("- [x] a", Options{.extensions = false}), "T\"[x] a\"\n");
}

TEST(CommonMarkExtensions, TablesSplitCellsAndStopAtABlankLine) {
  // A pipe splits cells even inside code; cells past the header's count drop.
  EXPECT_EQ(events("intro\n| a | b |\n|:--|--:|\n| `c|` \\| d | dropped |\nlast\n\nafter"),
            "T\"intro\"\nT\"a\"\nT\"b\"\nT\"`c\"\nT\"` | d\"\nT\"last\"\nT\"after\"\n");
  // Unequal cell counts make no table.
  EXPECT_EQ(events("| a | b |\n|---|\n"), "T\"| a | b |\"\nSB\nT\"|---|\"\n");
}

TEST(CommonMarkExtensions, FootnoteDefinitionsAreContainersNotReferences) {
  // The definition itself gives no event. Its content is parsed as usual, the indented line
  // continues the paragraph, and the later `[^1]` stays literal text.
  EXPECT_EQ(events("[^1]: [x](y)\n    more #t\n\n[^1]"),
            "A(y)[[x](y)]\nT\"x\"\n/A[[x](y)]\nSB\nT\"more #t\"\nT\"[^1]\"\n");
  // Without the extension the same lines are a reference definition.
  EXPECT_EQ(events("[^1]: /dest\n\n[^1]", Options{.extensions = false}), "A(/dest)[[^1]]\nT\"^1\"\n/A[[^1]]\n");
}

TEST(CommonMarkExtensions, StrikethroughAndAlerts) {
  // Runs of one or two tildes vanish without an event, so the text around them arrives joined;
  // three tildes stay literal.
  EXPECT_EQ(events("~~gone~~ ~one~ ~~~three~~~"), "T\"gone one ~~~three~~~\"\n");
  // A known alert kind removes the whole marker line from the output. An unknown one is ordinary
  // paragraph text, hence the soft break.
  EXPECT_EQ(events("> [!NOTE]\n> body"), "T\"body\"\n");
  EXPECT_EQ(events("> [!nope]\n> body"), "T\"[!nope]\"\nSB\nT\"body\"\n");
}

TEST(CommonMarkRanges, BlocksAndInlinesCoverTheirSource) {
  // The heading's range starts at the hashes, not the indent, and includes trailing blanks but not
  // the line feed, while its text drops the closing hashes.
  EXPECT_EQ(events("  ## Head ##  \n"), "H2[## Head ##  ]\nT\"Head\"\n/H[## Head ##  ]\n");
  // A range is one unbroken slice of the source, so a fenced block in a quote includes the `> ` of
  // its later lines.
  EXPECT_EQ(events("> ```js\n> code\n> ```\n"), "CB[```js\n> code\n> ```]\n");
  EXPECT_EQ(events("<div>\n*x*\n</div>\n"), "HB[<div>]\nHB[*x*]\nHB[</div>]\n");
  EXPECT_EQ(events("a <b>c</b>"), "T\"a \"\nHI[<b>]\nT\"c\"\nHI[</b>]\n");
  EXPECT_EQ(events("[t](<a b> \"title\")"), "A(a b)[[t](<a b> \"title\")]\nT\"t\"\n/A[[t](<a b> \"title\")]\n");
  EXPECT_EQ(events("![alt *x*](i.png)"), "I(i.png)[![alt *x*](i.png)]\nT\"alt x\"\n/I[![alt *x*](i.png)]\n");
  EXPECT_EQ(events("<https://x.y/?a=\\b>"), "A(https://x.y/?a=\\b)[<https://x.y/?a=\\b>]\nT\"https://x.y/?a=\\b\"\n/A[<https://x.y/?a=\\b>]\n");
  EXPECT_EQ(events("> a [l](d)\n> b"), "T\"a \"\nA(d)[[l](d)]\nT\"l\"\n/A[[l](d)]\nSB\nT\"b\"\n");
  // Decoded references, an escape and plain text join into one event, and an unknown name stays as
  // written. The blank after \xA9 also ends the hex escape, which would otherwise run on into the
  // A.
  EXPECT_EQ(events("&copy; &#x41; &bogus; \\*"), "T\"\xC2\xA9 A &bogus; *\"\n");
}

TEST(CommonMarkBounds, NestingBeyondTheBoundIsText) {
  // Quote markers past the bound stay in the paragraph's text.
  std::string deep(kMaxNesting + 3, '>');
  // Counting from kMaxNesting keeps the check valid if the bound changes: three markers past it
  // leave three in the text.
  EXPECT_EQ(events(deep + " x"), "T\">>> x\"\n");
  // So do list markers.
  std::string lists;
  for (std::size_t i = 0; i < kMaxNesting + 2; ++i) lists += "- ";
  EXPECT_EQ(events(lists + "x"), "T\"- - x\"\n");
  // The newest brackets stay usable when the oldest are forgotten.
  std::string brackets(1000, '[');
  // Only the last of the 1000 brackets pairs with the closer, so 999 remain as text.
  EXPECT_EQ(events(brackets + "a](b)"), "T\"" + std::string(1000 - 1, '[') + "\"\nA(b)[[a](b)]\nT\"a\"\n/A[[a](b)]\n");
}

}  // namespace
}  // namespace markdown::cm
