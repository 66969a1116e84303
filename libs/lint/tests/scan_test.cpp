/*
 * Pins how a text is split into lines and how each line is classified, which the lint rules build
 * on. Doc::make does the whole scan in one call: it detects frontmatter, follows open fences and
 * lists from line to line, and stops at a byte and a line limit. The tables compare one kind per
 * line, so a line's expected kind often depends on those above it. code_spans is tested apart, on
 * plain strings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lint/scan.hpp"

namespace {

using lint::scan::Doc;
using lint::scan::Frontmatter;
using lint::scan::LineKind;
using K = LineKind;

std::vector<LineKind> kinds(std::string_view text) {
  std::vector<LineKind> out;
  // The loop keeps the temporary Doc alive until it ends, and the kinds are copied out, so nothing
  // refers to the Doc afterwards.
  for (const auto& l : Doc::make(text).lines) out.push_back(l.kind);
  return out;
}

TEST(Scan, LinesAndEndings) {
  EXPECT_TRUE(Doc::make("").lines.empty());
  EXPECT_EQ(Doc::make("a").lines.size(), 1u);
  EXPECT_EQ(Doc::make("a\n").lines.size(), 1u);
  // end excludes the line ending and next is where the following line starts: "ab" ends at 2 and
  // its CRLF leads to 4. A lone CR at the end of the text is also left out of the line, so "cd"
  // ends at 6 and next is 7, the text's size.
  const Doc d = Doc::make("ab\r\ncd\r");
  ASSERT_EQ(d.lines.size(), 2u);
  EXPECT_EQ(d.lines[0].end, 2u);
  EXPECT_EQ(d.lines[0].next, 4u);
  EXPECT_EQ(d.lines[1].end, 6u);
  EXPECT_EQ(d.lines[1].next, 7u);
}

TEST(Scan, Frontmatter) {
  struct Case {
    const char* text;
    Frontmatter fm;
    std::size_t lines;
    std::vector<LineKind> kinds;
  };
  // An opening "---" counts only if a key line follows; otherwise the lines are plain text. The
  // line count includes the delimiters. Without a closing line the block stops before a blank line
  // or one that doesn't fit, such as "----". "..." closes it too, and trailing spaces are allowed,
  // but an indented "---" is just another frontmatter line.
  const Case cases[] = {
      {"---", Frontmatter::Absent, 0, {K::Text}},
      {"---\n", Frontmatter::Absent, 0, {K::Text}},
      {"---\na: 1\n---\nbody", Frontmatter::Closed, 3,
       {K::FrontmatterDelimiter, K::FrontmatterLine, K::FrontmatterDelimiter, K::Text}},
      {"---\nno colon\n", Frontmatter::Absent, 0, {K::Text, K::Text}},
      {"---\na: 1\n\nmore", Frontmatter::Unclosed, 2, {K::FrontmatterDelimiter, K::FrontmatterLine, K::Blank, K::Text}},
      {"---\na: 1\n...  \n", Frontmatter::Closed, 3,
       {K::FrontmatterDelimiter, K::FrontmatterLine, K::FrontmatterDelimiter}},
      {"--- \na: 1\n --- \n", Frontmatter::Unclosed, 3,
       {K::FrontmatterDelimiter, K::FrontmatterLine, K::FrontmatterLine}},
      {"---\na: 1\n----\n", Frontmatter::Unclosed, 2, {K::FrontmatterDelimiter, K::FrontmatterLine, K::Text}},
      {"---\na:\n  - x\n# c\n- y\n---\n", Frontmatter::Closed, 6,
       {K::FrontmatterDelimiter, K::FrontmatterLine, K::FrontmatterLine, K::FrontmatterLine, K::FrontmatterLine,
        K::FrontmatterDelimiter}},
  };
  for (const auto& c : cases) {
    const Doc d = Doc::make(c.text);
    EXPECT_EQ(d.frontmatter, c.fm) << c.text;
    EXPECT_EQ(d.frontmatter_lines, c.lines) << c.text;
    EXPECT_EQ(kinds(c.text), c.kinds) << c.text;
  }
}

TEST(Scan, BodyKinds) {
  struct Case {
    const char* text;
    std::vector<LineKind> kinds;
  };
  // A fence closes only with a run at least as long as its opener, indented less than four spaces
  // and with nothing after it; until then even blank lines are code. Seven hashes, a marker
  // without a space after it and a ten-digit number make no heading or item. "* * *" is a rule and
  // stays text, while "* a * b *" is a bullet.
  const Case cases[] = {
      {"```js\ncode\n```", {K::FenceOpen, K::Code, K::FenceClose}},
      {"``` a`b\n", {K::Text}},
      {"````\n```\n`````\n", {K::FenceOpen, K::Code, K::FenceClose}},
      {"```\n   \n``` x\n", {K::FenceOpen, K::Code, K::Code}},
      {"~~~\n    ~~~\n~~~\n", {K::FenceOpen, K::Code, K::FenceClose}},
      {"#a\n####### x\n#\n## b", {K::Text, K::Text, K::Heading, K::Heading}},
      {"* * *\n- - -\n* a * b *", {K::Text, K::Text, K::BulletItem}},
      {"1. a\n2) b\n1.b\n1234567890. c", {K::OrderedItem, K::OrderedItem, K::Text, K::Text}},
      {"- a\n  more\nback\n", {K::BulletItem, K::ListText, K::Text}},
      {"- a\n\n- b\n", {K::BulletItem, K::Blank, K::BulletItem}},
      {"   \n", {K::Blank}},
      {"    indented\n", {K::Text}},
      {"- a\n      - deep\n      text\n", {K::BulletItem, K::BulletItem, K::ListText}},
      {"-\tx\n+ y\n", {K::BulletItem, K::BulletItem}},
  };
  for (const auto& c : cases) EXPECT_EQ(kinds(c.text), c.kinds) << c.text;
  // A blank line or a change of marker doesn't start a new list, but the heading does, so only "-
  // a" and "- d" are starts. detail holds the marker of a bullet and the level of a heading.
  const Doc d = Doc::make("- a\n\n- b\n* c\n# h\n- d\n");
  EXPECT_TRUE(d.lines[0].list_start);
  EXPECT_FALSE(d.lines[2].list_start);
  EXPECT_FALSE(d.lines[3].list_start);
  EXPECT_EQ(d.lines[3].detail, '*');
  EXPECT_EQ(d.lines[4].detail, 1);
  EXPECT_TRUE(d.lines[5].list_start);
}

TEST(Scan, FenceUnderAListKeepsItOpen) {
  const Doc d = Doc::make("- a\n  ```\n  x\n  ```\n- b\n");
  ASSERT_EQ(d.lines.size(), 5u);
  EXPECT_EQ(d.lines[1].kind, K::FenceOpen);
  EXPECT_EQ(d.lines[4].kind, K::BulletItem);
  // If the indented fence ended the list, "- b" would start a new one and the list rules would see
  // two.
  EXPECT_FALSE(d.lines[4].list_start);
}

TEST(Scan, CutsAtTwoMebibytesOnACharacterBoundary) {
  std::string text(lint::scan::kMaxBytes - 1, 'a');
  // The first byte of this two-byte character is the last that would fit. Cutting at the limit
  // would split it, so the text ends one byte earlier.
  text += "\xC3\xA9";  // straddles the limit
  const Doc d = Doc::make(text);
  EXPECT_TRUE(d.truncated);
  EXPECT_EQ(d.text.size(), lint::scan::kMaxBytes - 1);
  EXPECT_FALSE(Doc::make(std::string(lint::scan::kMaxBytes, 'a')).truncated);
}

TEST(Scan, StopsAfterTheLineLimit) {
  std::string text;
  for (std::size_t i = 0; i < lint::scan::kMaxLines + 1; ++i) text += "x\n";
  const Doc d = Doc::make(text);
  EXPECT_TRUE(d.truncated);
  EXPECT_EQ(d.lines.size(), lint::scan::kMaxLines);
}

TEST(Scan, CodeSpans) {
  using Spans = std::vector<std::pair<std::size_t, std::size_t>>;
  EXPECT_EQ(lint::scan::code_spans("`a ``"), Spans{});
  EXPECT_EQ(lint::scan::code_spans("``a``"), (Spans{{0, 5}}));
  // Spans are half-open and include their backticks: the first covers bytes 2 to 4, the second 8
  // to 12. The last backtick has no partner and gives no span.
  EXPECT_EQ(lint::scan::code_spans("x `a` y ``b`` `"), (Spans{{2, 5}, {8, 13}}));
  // A span closes only on a run of the same length, so the single backtick inside is content.
  EXPECT_EQ(lint::scan::code_spans("`` ` ``"), (Spans{{0, 7}}));
  EXPECT_EQ(lint::scan::code_spans("a `"), Spans{});
}

}  // namespace
