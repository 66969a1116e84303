#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lint/spelling.hpp"
#include "lint/suggest.hpp"
#include "support.hpp"

namespace {

using lint::model::Title;
using lint::testing::issues;
using lint::testing::messages;
using lint::testing::only;
using Strings = std::vector<std::string>;

const std::vector<Title> kTitles = {
    {"Projects/Plan.md", "Quarterly Plan"},
    {"Ideas.md", "Ideas"},
    {"Projects/Roadmap.md", "Roadmap"},
};

lint::model::Context links(std::string path = "Projects/Plan.md") {
  auto c = only("unresolved-link");
  c.titles = kTitles;
  c.path = std::move(path);
  return c;
}

TEST(UnresolvedLink, ResolvesByTitlePathOrNameInAnyCase) {
  const char* resolved[] = {
      "[[Quarterly plan]]",     "[[projects/plan.md]]", "[[Projects/Plan]]", "[[PLAN]]",
      "[[Plan#Goals|the plan]]", "[[Ideas^block]]",    "`[[Nowhere]]`",     "[[picture.png]]",
      "![[scan.PDF]]",          "[[#Heading]]",         "[[ ideas ]]",
  };
  for (const char* r : resolved) EXPECT_TRUE(messages(r, links()).empty()) << r;
  EXPECT_EQ(messages("[[Nowhere]] and [[v1.2]] and ![[Gone]]\n```\n[[Inside]]\n```\n", links()),
            (Strings{"Note \"Nowhere\" does not exist", "Note \"v1.2\" does not exist",
                     "Note \"Gone\" does not exist"}));
  EXPECT_EQ(messages("---\nx: [[Nowhere]]\n---\n", links()), Strings{});
  auto none = links();
  none.titles = {};
  EXPECT_TRUE(messages("[[Nowhere]]", none).empty());
}

TEST(UnresolvedLink, UnclosedAndNestedBrackets) {
  EXPECT_EQ(messages("[[open and [[Missing]] then [[tail", links()), (Strings{"Note \"Missing\" does not exist"}));
}

TEST(UnresolvedLink, FixesReplaceTheRawTargetOrCreateTheNote) {
  const auto found = issues("see [[ Roadmp ]] now", links());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].range, (lint::model::Range{6, 14}));
  ASSERT_TRUE(found[0].fix);
  EXPECT_EQ(found[0].fix->label, "Replace with Roadmap");
  EXPECT_FALSE(found[0].fix->safe);
  EXPECT_EQ(lint::fix::apply("see [[ Roadmp ]] now", *found[0].fix), "see [[Roadmap]] now");
  ASSERT_EQ(found[0].extra_fixes.size(), 1u);
  EXPECT_EQ(found[0].extra_fixes[0].label, "Create note");
  EXPECT_TRUE(found[0].extra_fixes[0].edits.empty());

  std::string many;
  for (int i = 0; i < 101; ++i) many += "[[Roadmp" + std::to_string(i % 10) + "]]\n";
  const auto all = issues(many, links());
  ASSERT_EQ(all.size(), 101u);
  EXPECT_TRUE(all[99].fix);
  EXPECT_FALSE(all[100].fix);
  EXPECT_EQ(all[100].extra_fixes.size(), 1u);
}

TEST(Closest, SimilarityLengthGapAndFolderBonus) {
  using lint::suggest::closest;
  EXPECT_FALSE(closest("   ", kTitles, ""));
  EXPECT_FALSE(closest("Idea", std::vector<Title>{{"a.md", "IdeaIdea"}}, ""));
  const auto m = closest("roadmap", kTitles, "");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->title, "Roadmap");
  EXPECT_FLOAT_EQ(m->similarity, 1.0f);
  const std::string long_a = std::string(128, 'a') + "x";
  const std::string long_b = std::string(128, 'a') + "y";
  const auto same = closest(long_a, std::vector<Title>{{"a.md", long_b}}, "");
  ASSERT_TRUE(same);
  EXPECT_FLOAT_EQ(same->similarity, 1.0f);
  // Equal similarity: the candidate in the folder wins, else the earlier.
  const std::vector<Title> twins = {{"A/x.md", "abcdefghij"}, {"B/x.md", "abcdefghik"}};
  EXPECT_EQ(closest("abcdefghiz", twins, "B")->title, "abcdefghik");
  EXPECT_EQ(closest("abcdefghiz", twins, "C")->title, "abcdefghij");
}

TEST(Words, JoinersAndSkippedSpans) {
  using lint::rules::spelling::words;
  std::vector<std::string> got;
  for (const auto& w : words("well-known don't rock'n'roll a--b x2y 'tis end-")) got.emplace_back(w.text);
  EXPECT_EQ(got, (Strings{"well-known", "don't", "rock'n'roll", "a", "b", "x", "y", "tis", "end"}));
}

TEST(Vocabulary, ProseWordsOnly) {
  auto v = lint::rules::spelling::vocabulary(
      "# Heading words\n[[Weekly Planning]] and [Quarterly review](Reports/Q3.md)\n"
      "`inline code` #tagged @someone www.example.com https://host/path NASA don't e-mail\n"
      "```\nfenced block\n```\n- listed item\n");
  std::sort(v.begin(), v.end());
  EXPECT_EQ(v, (Strings{"don't", "e-mail", "heading", "item", "listed", "nasa", "quarterly", "review", "words"}));
}

lint::model::Context spelling(std::vector<std::string> known) {
  auto c = only("spelling");
  c.known_words = std::make_shared<lint::model::KnownWords>(std::move(known));
  return c;
}

TEST(Spelling, FlagsWordsNoTwoNotesUse) {
  const auto c = spelling({"project", "planning"});
  EXPECT_EQ(messages("Project planning wiht NASA don't cat Planing", c),
            (Strings{"\"wiht\" is not in this vault's vocabulary", "\"Planing\" is not in this vault's vocabulary"}));
  EXPECT_TRUE(messages("anything", spelling({})).empty());
  auto off = spelling({"project"});
  off.rules.enabled["spelling"] = false;
  EXPECT_TRUE(messages("wiht", off).empty());
}

TEST(Spelling, SuggestionsInDistanceThenByteOrder) {
  const auto c = spelling({"bark", "bare", "care", "dare", "barn"});
  const auto found = issues("Barx", c);
  ASSERT_EQ(found.size(), 1u);
  ASSERT_TRUE(found[0].fix);
  EXPECT_EQ(found[0].fix->label, "Change to bare");
  EXPECT_EQ(found[0].fix->edits[0].text, "Bare");
  ASSERT_EQ(found[0].extra_fixes.size(), 2u);
  EXPECT_EQ(found[0].extra_fixes[0].label, "Change to bark");
  EXPECT_EQ(found[0].extra_fixes[1].label, "Change to barn");

  const auto one_two = issues("abcde", spelling({"abcdx", "abcdy", "abxyz", "abcxy"}));
  ASSERT_TRUE(one_two[0].fix);
  EXPECT_EQ(one_two[0].fix->label, "Change to abcdx");
  EXPECT_EQ(one_two[0].extra_fixes[0].label, "Change to abcdy");
  EXPECT_EQ(one_two[0].extra_fixes[1].label, "Change to abcxy");
}

TEST(Spelling, SuggestsForFortyWordsOnly) {
  std::string text;
  for (int i = 0; i < 45; ++i) text += "zorkx" + std::string(1, static_cast<char>('a' + i % 26)) + "q ";
  const auto found = issues(text, spelling({"zorkxaq", "known"}));
  std::size_t with_fix = 0;
  for (const auto& i : found) with_fix += i.fix.has_value();
  EXPECT_EQ(found.size(), 43u);  // the two "zorkxaq" are known
  EXPECT_EQ(with_fix, 40u);
}

}  // namespace
