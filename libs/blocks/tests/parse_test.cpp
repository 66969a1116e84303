/*
 * Pins how parse_blocks divides a text, comparing kind, block range and text range for every
 * block. The shapes helper flattens the parsed blocks into plain strings and ranges, and
 * expect_blocks compares them with a table row. The small line classifiers are also tested
 * directly, since their edge cases decide which block a line starts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blocks/parse.hpp"

namespace {

using namespace blocks;

// Carries a block's variant data as a suffix on the kind name, so that one string comparison
// covers both.
struct Shape {
  std::string kind;
  Range range;
  Range text;
};

std::vector<Shape> shapes(std::string_view text) {
  std::vector<Shape> out;
  for (const auto& b : parse::parse_blocks(text)) {
    // Suffixes are the heading level, + or - for a checked or open task, and 1 or * for an ordered
    // or bulleted item.
    std::string k(kind_name(b.kind));
    if (auto* h = std::get_if<kind::Heading>(&b.kind)) k += std::to_string(h->level);
    if (auto* t = std::get_if<kind::TaskItem>(&b.kind)) k += t->checked ? "+" : "-";
    if (auto* l = std::get_if<kind::ListItem>(&b.kind)) k += l->ordered ? "1" : "*";
    out.push_back({k, b.range, b.text_range});
  }
  return out;
}

void expect_blocks(std::string_view text, const std::vector<Shape>& want) {
  const auto got = shapes(text);
  // Guards the indexing below. A fatal assertion leaves only this helper, so the remaining table
  // rows still run.
  ASSERT_EQ(got.size(), want.size()) << text;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].kind, want[i].kind) << text << " block " << i;
    EXPECT_EQ(got[i].range, want[i].range) << text << " block " << i;
    EXPECT_EQ(got[i].text, want[i].text) << text << " block " << i;
  }
}

}  // namespace

TEST(ParseBlocks, Table) {
  struct Case {
    std::string text;
    std::vector<Shape> want;
  };
  // Ranges leave out the final line break, except for frontmatter, whose range runs through it:
  // 0..13 with the body at 4..9. A leading "---" is a divider unless a second one closes it. In
  // the tilde case the run of three is content, because the opener has four. The row starting
  // "p\n1) a" shows which numbered lines can interrupt a paragraph.
  const std::vector<Case> cases = {
      {"", {}},
      {"\n  \n\t\n", {}},
      {"# word", {{"Heading1", {0, 6}, {2, 6}}}},
      {"##", {{"Heading2", {0, 2}, {2, 2}}}},
      {"#tag", {{"Paragraph", {0, 4}, {0, 4}}}},
      {"####### x", {{"Paragraph", {0, 9}, {0, 9}}}},
      {"  # h", {{"Heading1", {0, 5}, {4, 5}}}},
      {"    # h", {{"Paragraph", {0, 7}, {0, 7}}}},
      {"text\n---", {{"Paragraph", {0, 4}, {0, 4}}, {"Divider", {5, 8}, {5, 5}}}},
      {"---\nbody", {{"Divider", {0, 3}, {0, 0}}, {"Paragraph", {4, 8}, {4, 8}}}},
      {"---\nk: v\n---\nbody", {{"Frontmatter", {0, 13}, {4, 9}}, {"Paragraph", {13, 17}, {13, 17}}}},
      {"a\r\nb\r\n\r\n# h\r\n", {{"Paragraph", {0, 4}, {0, 4}}, {"Heading1", {8, 11}, {10, 11}}}},
      {"~~~~\ncode\n~~~\n  ~~~~~  \nafter",
       {{"CodeFence", {0, 23}, {5, 14}}, {"Paragraph", {24, 29}, {24, 29}}}},
      {"```\nopen", {{"CodeFence", {0, 8}, {4, 8}}}},
      {"text\n```", {{"Paragraph", {0, 4}, {0, 4}}, {"CodeFence", {5, 8}, {8, 8}}}},
      {"- a\n\n  more\n\nnext", {{"ListItem*", {0, 11}, {2, 11}}, {"Paragraph", {13, 17}, {13, 17}}}},
      {"- [ ]", {{"TaskItem-", {0, 5}, {5, 5}}}},
      {"- [x]done", {{"ListItem*", {0, 9}, {2, 9}}}},
      {"* [X] go", {{"TaskItem+", {0, 8}, {6, 8}}}},
      {"1. one\n10. ten", {{"ListItem1", {0, 6}, {3, 6}}, {"ListItem1", {7, 14}, {11, 14}}}},
      {"1234567890. x", {{"Paragraph", {0, 13}, {0, 13}}}},
      {"p\n1) a\n2. b\n1. c\n| t |",
       {{"Paragraph", {0, 11}, {0, 11}}, {"ListItem1", {12, 16}, {15, 16}}, {"Table", {17, 22}, {17, 22}}}},
      {"> a\n>> b\n  > c\nd", {{"Quote", {0, 14}, {2, 14}}, {"Paragraph", {15, 16}, {15, 16}}}},
      {"> [!tip] T\n> x", {{"Callout", {0, 14}, {2, 14}}}},
      {"![[pic.png]]", {{"Embed", {0, 12}, {3, 10}}}},
      {"![[pic.png]] ", {{"Paragraph", {0, 13}, {0, 13}}}},
      {"![[a]]![[b]]", {{"Paragraph", {0, 12}, {0, 12}}}},
      {"***\n- - -\n-*-", {{"Divider", {0, 3}, {0, 0}}, {"Divider", {4, 9}, {4, 4}}, {"Paragraph", {10, 13}, {10, 13}}}},
  };
  for (const auto& c : cases) expect_blocks(c.text, c.want);
}

TEST(ParseBlocks, Helpers) {
  // The inner backticks do not disturb the match, as only the leading run is counted. The uz
  // suffix gives the pair the same size type as the result.
  EXPECT_EQ(parse::fence_open("````js `x`"), (std::pair{'`', 4uz}));
  EXPECT_FALSE(parse::fence_open("``"));
  EXPECT_EQ(parse::list_marker("- x"), (std::pair{false, 2uz}));
  EXPECT_EQ(parse::list_marker("12) x"), (std::pair{true, 4uz}));
  EXPECT_FALSE(parse::list_marker("-"));
  EXPECT_FALSE(parse::list_marker("1."));
  EXPECT_FALSE(parse::list_marker("-\tx"));
  EXPECT_TRUE(parse::is_divider(" _ _ _ "));
  EXPECT_FALSE(parse::is_divider("--"));
  // Tabs between the marks are refused, while the spaces two lines above are accepted.
  EXPECT_FALSE(parse::is_divider("-\t-\t-"));
}

TEST(ParseBlocks, OffsetsAreBytes) {
  const std::string text = "# été\n\nça va";
  const auto b = parse::parse_blocks(text);
  ASSERT_EQ(b.size(), 2u);
  // Each é takes two bytes, so "# été" is 2 + 2 + 1 + 2 = 7 bytes long; after two newlines the
  // next block starts at 9.
  EXPECT_EQ(b[0].range, (Range{0, 7}));
  EXPECT_EQ(b[1].range, (Range{9, 15}));
}
