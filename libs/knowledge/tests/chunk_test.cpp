#include "knowledge/chunk.hpp"

#include <gtest/gtest.h>

#include <string>

namespace knowledge::chunk {
namespace {

std::vector<std::string> texts(const std::string& note) {
  auto r = chunk(note);
  EXPECT_TRUE(r.has_value());
  std::vector<std::string> out;
  for (const auto& c : r->chunks) out.push_back(note.substr(c.start, c.end - c.start));
  return out;
}

std::vector<std::string> headings(const std::string& note) {
  std::vector<std::string> out;
  auto r = chunk(note);
  for (const auto& c : r->chunks) out.push_back(c.heading);
  return out;
}

TEST(Chunk, EmptyAndFrontmatterOnly) {
  for (std::string note : {"", "---\ntitle: x\n---\n", "---\ntitle: x\n...", "\n\n  \n"}) {
    auto r = chunk(note);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->chunks.empty()) << note;
    EXPECT_FALSE(r->truncated);
  }
  // An unclosed frontmatter is ordinary text.
  EXPECT_EQ(texts("---\ntitle: x"), (std::vector<std::string>{"---\ntitle: x"}));
}

TEST(Chunk, HeadingPaths) {
  const std::string note =
      "intro\n# A\n## B\n### C\nunder c\n## D\nunder d\n# A2\n### E\nunder e\n## Closed ##\nx\n";
  EXPECT_EQ(headings(note), (std::vector<std::string>{"", "A", "A > B", "A > B > C", "A > D", "A2", "A2 > E", "A2 > Closed"}));
  EXPECT_EQ(texts(note).front(), "intro");
  // The heading line opens its section's first passage; "# A" and "## B" are
  // sections of their own.
  EXPECT_EQ(texts("# A\n## B\ntext")[1], "## B\ntext");
}

TEST(Chunk, ParagraphsMergeWithinTheLimit) {
  const std::string p500(500, 'a'), p700(700, 'b');
  EXPECT_EQ(texts(p500 + "\n\n" + p500), (std::vector<std::string>{p500 + "\n\n" + p500}));
  EXPECT_EQ(texts(p700 + "\n\n" + p700), (std::vector<std::string>{p700, p700}));
  // The blank lines between blocks count: 400 + 2 + 400 + 2 + 396 characters
  // make one passage, one more does not.
  const std::string a400(400, 'a'), b400(400, 'b');
  EXPECT_EQ(texts(a400 + "\n\n" + b400 + "\n\n" + std::string(396, 'c')).size(), 1u);
  EXPECT_EQ(texts(a400 + "\n\n" + b400 + "\n\n" + std::string(397, 'c')),
            (std::vector<std::string>{a400 + "\n\n" + b400, std::string(397, 'c')}));
  // A heading ends a passage even when both would fit.
  EXPECT_EQ(texts("short\n# H\nmore").size(), 2u);
}

TEST(Chunk, LongBlocksAreCut) {
  auto no_space = texts(std::string(3000, 'x'));
  ASSERT_EQ(no_space.size(), 3u);
  EXPECT_EQ(no_space[0].size(), 1200u);
  EXPECT_EQ(no_space[1].size(), 1200u);
  EXPECT_EQ(no_space[2].size(), 600u);

  std::string words;
  while (words.size() < 3000) words += "abcdefghi ";
  words.pop_back();
  auto cut = texts(words);
  ASSERT_GE(cut.size(), 3u);
  for (const auto& piece : cut) {
    EXPECT_LE(piece.size(), 1200u);
    EXPECT_NE(piece.front(), ' ');
    EXPECT_NE(piece.back(), ' ');
  }
  EXPECT_EQ(cut[0].size(), 1199u);  // the last space within the first 1200 characters

  // A cut before a run of white space leaves the whole run out.
  std::string doubled = std::string(1000, 'a') + "  \n" + std::string(1000, 'b');
  auto runs = texts(doubled);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0], std::string(1000, 'a'));
}

TEST(Chunk, FencesAndIndentedHeadings) {
  const std::string fenced = "```\n# not a heading\n\ncode\n```\nafter";
  EXPECT_EQ(headings(fenced), (std::vector<std::string>{""}));
  EXPECT_EQ(texts(fenced), (std::vector<std::string>{fenced}));
  EXPECT_EQ(headings("    # indented\ntext"), (std::vector<std::string>{""}));
  EXPECT_EQ(headings("#word\n####### seven"), (std::vector<std::string>{""}));
  // An unclosed fence runs to the end.
  EXPECT_EQ(texts("~~~\na\n\nb"), (std::vector<std::string>{"~~~\na\n\nb"}));
  EXPECT_EQ(texts("~~~\na\n \n"), (std::vector<std::string>{"~~~\na"}));
}

TEST(Chunk, CrlfLikeLf) {
  EXPECT_EQ(texts("one\r\n\r\n# T\r\ntwo\r\n"), (std::vector<std::string>{"one", "# T\r\ntwo"}));
}

TEST(Chunk, LimitsOnPassagesAndSize) {
  std::string many;
  for (int i = 0; i < 2500; ++i) many += "# h\n";
  auto r = chunk(many);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->chunks.size(), 2000u);
  EXPECT_TRUE(r->truncated);

  auto big = chunk(std::string(kMaxNoteBytes + 1, 'a'));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(), "note of 4194305 bytes exceeds the 4194304 byte limit");
  EXPECT_TRUE(chunk(std::string(kMaxNoteBytes, 'a')));
}

TEST(Chunk, CountsCharactersNotBytes) {
  // 1000 two-byte characters fit one passage (2000 bytes).
  std::string e;
  for (int i = 0; i < 1000; ++i) e += "\xc3\xa9";
  EXPECT_EQ(texts(e).size(), 1u);
  std::string title = "# ";
  for (int i = 0; i < 130; ++i) title += "\xc3\xa9";
  EXPECT_EQ(headings(title)[0].size(), 240u);  // cut to 120 characters
}

TEST(Chunk, TheCharacterLimitHoldsAtEveryByteAlignment) {
  // Two paragraphs join when they and the blank line between them make at
  // most 1200 characters, whatever mix of one- to four-byte characters
  // makes them up and wherever the multi-byte ones start.
  const std::string kinds[] = {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x8c\xb1"};
  auto run = [&](std::size_t ascii, std::size_t k, std::size_t chars) {
    std::string out(std::min(ascii, chars), 'a');
    for (std::size_t i = out.size(); i < chars; ++i) out += k == 3 ? kinds[i % 3] : kinds[k];
    return out;
  };
  for (std::size_t ascii = 0; ascii < 10; ++ascii) {
    for (std::size_t k = 0; k < 4; ++k) {
      for (std::size_t first : {1u, 7u, 600u, 1190u}) {
        for (std::size_t total : {1199u, 1200u, 1201u}) {
          const std::string note = run(ascii, k, first) + "\n\n" + run(ascii + 3, k, total - first - 2);
          EXPECT_EQ(texts(note).size(), total > 1200 ? 2u : 1u) << ascii << " " << k << " " << first << " " << total;
        }
      }
    }
  }
}

}  // namespace
}  // namespace knowledge::chunk
