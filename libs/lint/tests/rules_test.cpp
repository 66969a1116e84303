/*
 * Runs small Markdown texts through the lint check and pins the exact messages, ranges, keys and
 * repaired texts that come back. Most tests build a context with only() so that other rules stay
 * silent; a text such as "### first" is then judged by the named rule alone. issues() and
 * messages() share the path through lint::check, and all_fixed() feeds the issues it finds back
 * into the fixer. The Sink test goes one step lower and adds issues by hand. Offsets are bytes
 * into the whole text and lines count from 1.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lint/check.hpp"
#include "lint/rules.hpp"
#include "support.hpp"

namespace {

using lint::model::Severity;
using lint::testing::all_fixed;
using lint::testing::issues;
using lint::testing::messages;
using lint::testing::only;
using Strings = std::vector<std::string>;

// Pins positions as well as contents, so a rule added or moved in the table has to be reflected in
// the size, index 8 and the last entry.
TEST(Catalogue, TwelveRulesInOrder) {
  const auto rules = lint::rules::rules();
  ASSERT_EQ(rules.size(), 12u);
  EXPECT_EQ(rules.front().id, "heading-increment");
  EXPECT_EQ(rules[8].id, "frontmatter-duplicate-key");
  EXPECT_FALSE(rules[8].safe_fix);
  EXPECT_EQ(rules.back().id, "spelling");
  EXPECT_EQ(rules.back().severity, Severity::Info);
}

TEST(Keys, HashCoversTheFlaggedTextAndItsLine) {
  const auto found = issues("a  b", only("double-space"));
  ASSERT_EQ(found.size(), 1u);
  // The literal hash guards the stability of stored dismissals: they are matched by key, so
  // another hash for the same text would bring dismissed issues back.
  EXPECT_EQ(found[0].hash, 0x927b3ae057821f10ull);
  EXPECT_EQ(found[0].key(), "double-space:927b3ae057821f10");
  // Ranges are half-open: the two spaces sit at bytes 1 and 2, which gives 1 to 3.
  EXPECT_EQ(found[0].range, (lint::model::Range{1, 3}));

  // Same line twice: same key; a line inserted above moves the line only.
  const auto twice = issues("a  b\na  b\n", only("double-space"));
  ASSERT_EQ(twice.size(), 2u);
  EXPECT_EQ(twice[0].key(), twice[1].key());
  const auto moved = issues("x\na  b", only("double-space"));
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].line, 2u);
  EXPECT_EQ(moved[0].key(), found[0].key());
  // The flagged spaces are the same here, yet the key differs because the rest of the line is
  // hashed too.
  EXPECT_NE(issues("a  bc", only("double-space"))[0].key(), found[0].key());
}

// The text has its line feeds at bytes 2 and 5, so "ef" starts at 6.
TEST(Sink, LinesSeveritiesAndTheCap) {
  lint::scan::Doc doc = lint::scan::Doc::make("ab\ncd\nef");
  auto ctx = only();
  ctx.rules.severities["list-marker"] = Severity::Error;
  lint::rules::Sink sink(doc, ctx);
  sink.add("double-space", 6, 7, "m", std::nullopt, {});
  sink.add("double-space", 5, 5, "m", std::nullopt, {});
  sink.add("list-marker", 0, 1, "m", std::nullopt, {});
  // An unknown rule is kept with severity Info, even with an end far past the 8 bytes of text.
  sink.add("no-such-rule", 0, 99, "m", std::nullopt, {});
  EXPECT_EQ(sink.issues[0].line, 3u);
  EXPECT_EQ(sink.issues[1].line, 2u);
  EXPECT_EQ(sink.issues[0].severity, Severity::Info);
  EXPECT_EQ(sink.issues[2].severity, Severity::Error);
  EXPECT_EQ(sink.issues[3].severity, Severity::Info);
  // Together with the four issues above this makes 3004 calls; those beyond kMaxIssues are
  // dropped.
  for (int i = 0; i < 3000; ++i) sink.add("double-space", 0, 1, "m", std::nullopt, {});
  EXPECT_EQ(sink.issues.size(), lint::rules::kMaxIssues);
}

TEST(Check, CapsAtTwoThousandAndFiltersDismissalsAfterTheCap) {
  std::string text;
  // The number at the end makes every line different, and so every key. With equal lines a single
  // dismissal would remove them all.
  for (int i = 0; i < 2500; ++i) text += "a  b" + std::to_string(i) + "\n";
  const auto all = lint::check(text, only("double-space"));
  EXPECT_EQ(all.issues.size(), 2000u);
  EXPECT_TRUE(all.capped);
  auto ctx = only("double-space");
  ctx.dismissed = {all.issues[0].key()};
  const auto some = lint::check(text, ctx);
  // Dismissing one of the 2000 kept issues leaves 1999: the 500 findings beyond the cap don't move
  // up to fill the gap, and capped stays set.
  EXPECT_EQ(some.issues.size(), 1999u);
  EXPECT_TRUE(some.capped);
  EXPECT_FALSE(lint::check("a  b", only()).capped);
}

TEST(Check, DismissesByKeyOfTheSameRule) {
  auto ctx = only("trailing-space");
  const auto two = issues("a \na \n", ctx);
  ASSERT_EQ(two.size(), 2u);
  ctx.dismissed = {two[0].key()};
  // Both lines are equal and share one key, so dismissing the first hides the second as well.
  EXPECT_TRUE(issues("a \na \n", ctx).empty());
  // The same hash under another rule's name is a different key and hides nothing.
  ctx.dismissed = {lint::model::issue_key("double-space", two[0].hash)};
  EXPECT_EQ(issues("a \na \n", ctx).size(), 2u);
  EXPECT_TRUE(issues("", only()).empty());
}

TEST(Check, SameStartComesInRuleOrder) {
  const auto found = issues("## x\n\n#### x\n\n## x\n\n#### x\n", only({"heading-increment", "duplicate-heading"}));
  std::vector<std::string> last;
  for (const auto& i : found) {
    if (i.line == 7) last.push_back(i.rule);
  }
  EXPECT_EQ(last, (Strings{"duplicate-heading", "heading-increment"}));
}

// A heading that jumps counts for what follows as if it were already repaired. In "# a, ### b,
// ##### c" the second is taken as h2, so the third is reported as a jump from h2 and not from h3.
TEST(HeadingIncrement, CountsFromTheFixedLevel) {
  EXPECT_TRUE(messages("### first\n", only("heading-increment")).empty());
  EXPECT_EQ(messages("# a\n\n### b\n\n##### c\n", only("heading-increment")),
            (Strings{"Heading jumps from h1 to h3", "Heading jumps from h2 to h5"}));
  const auto found = issues("# a\n\n### b\n", only("heading-increment"));
  ASSERT_TRUE(found[0].fix);
  EXPECT_EQ(found[0].fix->label, "Make it ##");
  EXPECT_TRUE(found[0].fix->safe);
  std::string text = "# a\n\n### b\n\n##### c\n";
  // Repeated rounds must settle on h1, h2, h3 and not keep shifting levels.
  for (int round = 0; round < 3; ++round) text = all_fixed(text, only("heading-increment"));
  EXPECT_EQ(text, "# a\n\n## b\n\n### c\n");
  // Counted from the written h3, "#### c" would be fine; counted from the repaired h2 it is a
  // second jump.
  EXPECT_EQ(messages("# a\n### b\n#### c\n", only("heading-increment")).size(), 2u);
}

TEST(DuplicateHeading, PerLevelIgnoringCaseAndClosingHashes) {
  const auto c = only("duplicate-heading");
  EXPECT_TRUE(messages("# Plan\n## Plan\n", c).empty());
  EXPECT_EQ(messages("## Plan\n## PLAN ##\n## plan\n", c),
            (Strings{"Duplicate heading \"PLAN\" (first on line 1)", "Duplicate heading \"plan\" (first on line 1)"}));
  // Nothing is left of these headings once the hashes are gone, and empty titles aren't compared.
  EXPECT_TRUE(messages("## ##\n## #\n", c).empty());
  EXPECT_FALSE(issues("## a\n## a\n", c)[0].fix);
}

// Without a learned marker the first bullet of the text sets the norm, here "*", so only "- b" is
// reported. Numbered items have no bullet marker and are left out.
TEST(ListMarker, FirstBulletOrLearnedMarkerDecides) {
  auto c = only("list-marker");
  const auto found = issues("* a\n- b\n* c\n", c);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].message, "List marker - differs from *");
  EXPECT_EQ(found[0].fix->label, "Use *");
  EXPECT_EQ(all_fixed("* a\n- b\n", c), "* a\n* b\n");
  c.style.list_marker = '+';
  EXPECT_EQ(messages("- a\n* b\n+ c\n1. d\n", c).size(), 2u);
  EXPECT_TRUE(messages("1. a\n2. b\n", only("list-marker")).empty());
}

TEST(Spaces, TrailingAndDouble) {
  struct Case {
    const char* text;
    Strings messages;
  };
  // Exactly two spaces after text are a Markdown hard break and pass, but the same two on an
  // otherwise blank line are reported. Code spans, indentation, table rows, frontmatter and fenced
  // code are exempt; the line that opens a fence is still checked for trailing whitespace.
  const Case cases[] = {
      {"text  \n", {}},
      {"text   \n", {"Trailing whitespace"}},
      {"text\t\n", {"Trailing whitespace"}},
      {"   \n", {"Trailing whitespace"}},
      {"  \n", {"Trailing whitespace"}},
      {"one  two\n", {"Double space"}},
      {"`a  b` c\n", {}},
      {"    indented text\n", {}},
      {"| a  | b |\n", {}},
      {"---\na:  b \n---\n", {}},
      {"``` \t\na  b \n```\n", {"Trailing whitespace"}},
      {"a \t b\n", {}},
  };
  const auto c = only({"trailing-space", "double-space"});
  for (const auto& k : cases) EXPECT_EQ(messages(k.text, c), k.messages) << k.text;
  // Two fixes on one line: the inner run shrinks to one space while the run at the end goes away
  // entirely.
  EXPECT_EQ(all_fixed("a   b   \n", c), "a b\n");
}

TEST(BlankLines, AroundHeadingsFencesAndLists) {
  const auto c = only({"blank-around-headings", "blank-around-fences", "blank-around-lists"});
  struct Case {
    const char* text;
    Strings messages;
  };
  // A gap between two blocks is reported once, by the block below it: "# T" followed by "- a"
  // names the list and not the heading. The start and end of the text and the end of the
  // frontmatter need no blank line. A fence inside a list item does need them.
  const Case cases[] = {
      {"# Title\n\ntext\n", {}},
      {"---\na: 1\n---\n# T\n\nx\n", {}},
      {"# T\ntext\n", {"Add a blank line after the heading"}},
      {"# T\n- a\n", {"Add a blank line before the list"}},
      {"text\n# T\n", {"Add a blank line before the heading"}},
      {"- a\ntext\n", {"Add a blank line after the list"}},
      {"text\n```\nx\n```\nmore\n", {"Add a blank line before the code fence", "Add a blank line after the code fence"}},
      {"```\nx\n```\n# H\n", {"Add a blank line before the heading"}},
      {"- a\n  ```\n  x\n  ```\n- b\n", {"Add a blank line before the code fence", "Add a blank line after the code fence"}},
      {"# T\n", {}},
  };
  for (const auto& k : cases) EXPECT_EQ(messages(k.text, c), k.messages) << k.text;
  EXPECT_EQ(all_fixed("- a\ntext\n", c), "- a\n\ntext\n");
  // The inserted blank line takes over the CRLF of the text, also when the last line has no
  // ending.
  EXPECT_EQ(all_fixed("# T\r\ntext\r\n", c), "# T\r\n\r\ntext\r\n");
  EXPECT_EQ(all_fixed("x\r\n# T\r\n\r\ny", c), "x\r\n\r\n# T\r\n\r\ny");
}

TEST(Frontmatter, UnclosedAndDuplicateKeys) {
  const auto u = only("frontmatter-unclosed");
  EXPECT_EQ(messages("---\na: 1\n\nbody\n", u), (Strings{"Frontmatter is not closed with ---"}));
  // The closing line goes in right after the last frontmatter line, ahead of the blank one; if
  // that line has no ending, as in the next case, one is added first.
  EXPECT_EQ(all_fixed("---\na: 1\n\nbody\n", u), "---\na: 1\n---\n\nbody\n");
  EXPECT_EQ(all_fixed("---\na: 1", u), "---\na: 1\n---\n");
  EXPECT_EQ(all_fixed("---\r\na: 1\r\n", u), "---\r\na: 1\r\n---\n");
  EXPECT_TRUE(messages("---\na: 1\n---\n", u).empty());
  std::string big = "---\na: 1\n";
  // The filler pushes the text past the scan limit. The missing end is still reported, but without
  // a fix, since the rest of the text wasn't scanned.
  big += std::string(lint::scan::kMaxBytes, 'x');
  const auto cut = issues(big, u);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_FALSE(cut[0].fix);

  const auto k = only("frontmatter-duplicate-key");
  // Keys compare by case and without their quotes, and indented keys don't count. So "Title" and
  // the nested "title" pass, and only the quoted one repeats the first.
  EXPECT_EQ(messages("---\ntitle: a\nTitle: b\n\"title\": c\n  title: d\n---\n", k),
            (Strings{"Duplicate frontmatter key \"title\""}));
  const auto found = issues("---\na: 1\n'a': 2\n---\n", k);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].line, 3u);
  EXPECT_EQ(found[0].range, (lint::model::Range{9, 10}));
  EXPECT_FALSE(found[0].fix);
}

}  // namespace
