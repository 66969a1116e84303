// One note of a batch review: the four checks, overlaps, the merge of the
// accepted changes, the fence label and the content hash.
#include <gtest/gtest.h>

#include "batch/labels.hpp"
#include "batch/propose.hpp"
#include "batch/siphash.hpp"

namespace {

namespace propose = engine::batch::propose;
using engine::batch::types::Change;
using engine::batch::types::CheckKind;
using engine::batch::types::Decision;
using engine::batch::types::ProposalStatus;
using engine::batch::types::Range;

// Sets the two fence checks and leaves the other options at their defaults, so a case sees changes
// from those two alone.
propose::ProposeOptions only(bool json, bool labels) {
  propose::ProposeOptions o;
  o.json = json;
  o.labels = labels;
  return o;
}

// Leaving out `with` is not the same as passing an empty text: unset means that a match is
// proposed as itself.
propose::ProposeOptions find(std::string what, std::optional<std::string> with = std::nullopt) {
  propose::ProposeOptions o;
  o.replace_find = std::move(what);
  o.replace_with = std::move(with);
  return o;
}

// Puts all the edits into one fix. The number of edits matters to `propose_note`, which takes up a
// fix only when it has exactly one.
lint::model::Issue issue(std::string rule, std::vector<lint::model::Edit> edits, bool safe = true) {
  lint::model::Issue i;
  i.rule = std::move(rule);
  i.fix = lint::model::Fix{"fix", std::move(edits), safe};
  return i;
}

TEST(SipHash, PublishedVectorsAndTheTextHash) {
  using engine::batch::siphash::siphash;
  const engine::batch::siphash::Key key{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
  std::string message;
  for (int i = 0; i < 64; ++i) message.push_back(static_cast<char>(i));
  struct Vector {
    std::size_t length;
    std::uint64_t hash;
  };
  const Vector vectors[] = {{0, 0x726fdb47dd0e0e31ULL},  {1, 0x74f839c593dc67fdULL}, {2, 0x0d6c8009d9a94f5aULL},
                            {15, 0xa129ca6149be45e5ULL}, {63, 0x958a324ceb064572ULL}};
  // The lengths reach different tails: 15 is one full 8-byte word and 7 bytes over, 63 is seven
  // words and 7 over, while 0 to 2 never fill a word.
  for (const auto& v : vectors) EXPECT_EQ(siphash(2, 4, key, message.substr(0, v.length)), v.hash) << v.length;
  // The text hash is SipHash-1-3 with a zero key over the text and 0xFF,
  // fed in one piece or two.
  EXPECT_EQ(propose::hash_text(""), 3476900567878811119ULL);
  EXPECT_EQ(propose::hash_text(""), siphash(1, 3, {}, "\xff"));
  EXPECT_EQ(propose::hash_text("```json\n{\"a\":1}\n```\n"), 9842023717954984150ULL);
  // The lengths cross the 8-byte word boundary on both sides of the extra byte: at 7 the 0xFF
  // completes the first word, at 8 it starts the second. A hash that mishandled text arriving in
  // two pieces would differ at such a length.
  for (std::size_t n = 0; n < 20; ++n) {
    EXPECT_EQ(propose::hash_text(message.substr(0, n)), siphash(1, 3, {}, message.substr(0, n) + "\xff")) << n;
  }
}

TEST(FenceLabel, Table) {
  using engine::batch::labels::fence_label;
  struct Case {
    const char* line;
    std::optional<std::string_view> label;
  };
  // The line must open with at least three of the same marker, so two backticks or a mix with
  // tildes give nothing. The label is the first word after the markers and any blanks: `python
  // extra` yields `python`. Indentation is not skipped here, so a caller with an indented fence
  // has to deal with it.
  const Case cases[] = {
      {"```json\n", "json"},       {"```json", "json"},           {"``` python extra\n", "python"},
      {"~~~rust\n", "rust"},       {"````\n", std::nullopt},      {"```   \n", std::nullopt},
      {"``json\n", std::nullopt},  {"  ```json\n", std::nullopt}, {"---json\n", std::nullopt},
      {"", std::nullopt},          {"```\tsh\n", "sh"},           {"`~~x\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(fence_label(c.line), c.label) << c.line;
}

TEST(ProposeNote, JsonAndLabelChecks) {
  struct Case {
    const char* name;
    std::string text;
    // `safe` below runs parallel to this list, one flag for each expected change.
    std::vector<std::pair<CheckKind, std::string>> changes;  // kind and after
    ProposalStatus status;
    std::vector<bool> safe;
  };
  // A label decides which check applies. `json` in any case gets formatted as a safe change,
  // another label leaves the block alone, and without one the content decides: JSON is formatted,
  // recognised code gets a label, and both need review. Broken JSON under its own label is no
  // change at all, so the note is clean.
  const Case cases[] = {
      {"labelled, formatted", "```json\n{\n  \"a\": 1\n}\n```\n", {}, ProposalStatus::Clean, {}},
      {"labelled, unformatted", "```json\n{\"a\":1}\n```\n", {{CheckKind::Json, "{\n  \"a\": 1\n}"}},
       ProposalStatus::Proposed, {true}},
      {"label in capitals", "```JSON\n [1,2] \n```\n", {{CheckKind::Json, "[\n  1,\n  2\n]"}},
       ProposalStatus::Proposed, {true}},
      {"labelled, broken", "```json\n{\"a\":\n```\n", {}, ProposalStatus::Clean, {}},
      // Unlabelled JSON: formatted but not safe, and never labelled too.
      {"unlabelled one-line object", "```\n{\"a\":1}\n```\n", {{CheckKind::Json, "{\n  \"a\": 1\n}"}},
       ProposalStatus::NeedsReview, {false}},
      {"other label", "```js\n{\"a\":1}\n```\n", {}, ProposalStatus::Clean, {}},
      {"unlabelled code", "```\n#!/bin/sh\necho hi\n```\n", {{CheckKind::Label, "bash"}}, ProposalStatus::NeedsReview,
       {false}},
      {"tildes", "~~~\n#!/bin/sh\n~~~\n", {{CheckKind::Label, "bash"}}, ProposalStatus::NeedsReview, {false}},
      {"labelled code", "```sh\n#!/bin/sh\n```\n", {}, ProposalStatus::Clean, {}},
      // An indented fence keeps its label; a label goes after the indentation.
      {"indented, labelled", "  ```python\n#!/bin/sh\n  ```\n", {}, ProposalStatus::Clean, {}},
      {"plain prose", "no code here\n", {}, ProposalStatus::Clean, {}},
  };
  for (const auto& c : cases) {
    auto p = propose::propose_note("n.md", c.text, {}, only(true, true));
    // Fatal on purpose: the loop below indexes the expected lists by the position of each found
    // change.
    ASSERT_EQ(p.changes.size(), c.changes.size()) << c.name;
    for (std::size_t i = 0; i < p.changes.size(); ++i) {
      const Change& ch = p.changes[i];
      EXPECT_EQ(ch.kind, c.changes[i].first) << c.name;
      EXPECT_EQ(ch.after, c.changes[i].second) << c.name;
      EXPECT_EQ(ch.safe, c.safe[i]) << c.name;
      // `before` has to be exactly the bytes in the range, because `apply_changes` compares the
      // two and refuses a change that doesn't match.
      EXPECT_EQ(c.text.substr(ch.range.start, ch.range.end - ch.range.start), ch.before) << c.name;
      // Ids are positions in the final list, counted from 0, which is how a decision names a
      // change later.
      EXPECT_EQ(ch.id, i);
    }
    EXPECT_EQ(p.status, c.status) << c.name;
    EXPECT_EQ(p.content_hash, propose::hash_text(c.text));
    // The reason stays unset for a note that was checked, even when nothing was found.
    EXPECT_FALSE(p.reason);
  }
  auto indented = propose::propose_note("n.md", "  ```\n#!/bin/sh\n  ```\n", {}, only(true, true));
  ASSERT_EQ(indented.changes.size(), 1u);
  // The label is an insertion, so its range is empty. Two spaces and three backticks put it at
  // byte 5, right behind the markers.
  EXPECT_EQ(indented.changes[0].range, (Range{5, 5}));
  // The switches: nothing asked, nothing found.
  EXPECT_TRUE(propose::propose_note("n.md", "```\n{\"a\":1}\n```\n", {}, only(false, false)).changes.empty());
}

TEST(ProposeNote, LintAndFindChecksAndOverlaps) {
  // The text has 17 bytes, with `alpha` at 0 to 5 and again at 11 to 16. An edit at 17 is
  // therefore still inside the bounds, as an insertion at the end.
  const std::string text = "alpha beta alpha\n";
  auto o = find("alpha", "omega");
  o.lint = true;
  std::vector<lint::model::Issue> issues = {
      issue("r1", {{"ALPHA", {0, 5}}}),                      // same range as a replace: the lint change stays
      issue("r2", {{"x", {1, 2}}, {"y", {3, 4}}}),          // several edits: nothing
      lint::model::Issue{},                                   // no fix: nothing
      issue("r3", {{"x", {5, 99}}}),                         // outside the text: skipped
      issue("r4", {{"!", {17, 17}}}, false),                 // insertion at the end
  };
  auto p = propose::propose_note("n.md", text, issues, o);
  // Two lint fixes survive, `r1` and `r4`, and of the two matches only the second: the first has
  // the same range as `r1` and loses to it. The result is in text order, so the replacement stands
  // between the lint changes.
  ASSERT_EQ(p.changes.size(), 3u);
  EXPECT_EQ(p.changes[0].kind, CheckKind::Lint);
  EXPECT_EQ(p.changes[0].rule, "r1");
  EXPECT_EQ(p.changes[1].kind, CheckKind::Replace);
  EXPECT_EQ(p.changes[1].range, (Range{11, 16}));
  EXPECT_EQ(p.changes[1].after, "omega");
  EXPECT_FALSE(p.changes[1].rule);
  EXPECT_EQ(p.changes[2].after, "!");
  // `r4` is not safe, so the note needs review although `r1` is safe.
  EXPECT_EQ(p.status, ProposalStatus::NeedsReview);

  // A replace that overlaps a JSON change begun earlier is dropped.
  auto json_and_find = find("\"a\"");
  json_and_find.json = true;
  auto j = propose::propose_note("n.md", "```json\n{\"a\":1}\n```\n", {}, json_and_find);
  ASSERT_EQ(j.changes.size(), 1u);
  EXPECT_EQ(j.changes[0].kind, CheckKind::Json);

  // Without `replace_with` a match stays itself; the find is bounded.
  auto same = propose::propose_note("n.md", text, {}, find("beta"));
  ASSERT_EQ(same.changes.size(), 1u);
  EXPECT_EQ(same.changes[0].after, "beta");
  // The text is long enough to contain the find, so it is the limit of 500 bytes that leaves the
  // result empty.
  EXPECT_TRUE(propose::propose_note("n.md", std::string(600, 'a'), {}, find(std::string(501, 'a'))).changes.empty());
  // All 2500 bytes match, but a note yields at most 2000 replacements.
  EXPECT_EQ(propose::propose_note("n.md", std::string(2500, 'a'), {}, find("a", "b")).changes.size(), 2000u);
  // `alp` occurs at bytes 0 and 11, each time as the start of `alpha`, so asking for whole words
  // leaves no match.
  auto word = find("alp", "x");
  word.replace_word = true;
  EXPECT_TRUE(propose::propose_note("n.md", text, {}, word).changes.empty());
  auto nocase = find("ALPHA", "x");
  nocase.replace_case = false;
  EXPECT_EQ(propose::propose_note("n.md", text, {}, nocase).changes.size(), 2u);
}

TEST(ApplyChanges, Table) {
  const std::string text = "one two three\n";
  // Changes are accepted unless a case says otherwise, since only accepted ones reach the text.
  auto ch = [](std::uint64_t id, std::size_t start, std::size_t end, std::string before, std::string after,
               Decision d = Decision::Accept) {
    Change c;
    c.id = id;
    c.range = {start, end};
    c.before = std::move(before);
    c.after = std::move(after);
    c.decision = d;
    return c;
  };
  struct Case {
    const char* name;
    std::vector<Change> changes;
    std::string text;
    std::vector<std::uint64_t> applied, not_applied;
  };
  // Ranges refer to the original text and changes are taken by position, not by their order in the
  // list. A pending or skipped change appears in neither result list, while an accepted one that
  // can't be used is reported as not applied and doesn't stop the rest. Of two overlapping changes
  // the earlier wins. Ranges that only touch, such as 0 to 3 and 3 to 4, are both used, and
  // insertions at one point follow each other.
  const Case cases[] = {
      {"nothing accepted", {ch(0, 0, 3, "one", "1", Decision::Pending), ch(1, 4, 7, "two", "2", Decision::Skip)},
       text, {}, {}},
      {"in any order", {ch(1, 8, 13, "three", "3"), ch(0, 0, 3, "one", "1")}, "1 two 3\n", {0, 1}, {}},
      {"before no longer matches", {ch(0, 0, 3, "uno", "1"), ch(1, 4, 7, "two", "2")}, "one 2 three\n", {1}, {0}},
      {"range outside the text", {ch(0, 10, 40, "x", "y")}, text, {}, {0}},
      {"overlapping", {ch(0, 0, 7, "one two", "A"), ch(1, 4, 13, "two three", "B")}, "A three\n", {0}, {1}},
      {"two insertions at one point", {ch(0, 3, 3, "", "!"), ch(1, 3, 3, "", "?")}, "one!? two three\n", {0, 1}, {}},
      {"touching", {ch(0, 0, 3, "one", "1"), ch(1, 3, 4, " ", "_")}, "1_two three\n", {0, 1}, {}},
  };
  for (const auto& c : cases) {
    // In the case given out of order, replacing `one` with `1` shortens the text by two bytes, yet
    // the change at 8 to 13 still lands on `three`: offsets must not be read against the partly
    // changed text.
    auto r = propose::apply_changes(text, c.changes);
    EXPECT_EQ(r.text, c.text) << c.name;
    EXPECT_EQ(r.applied, c.applied) << c.name;
    EXPECT_EQ(r.not_applied, c.not_applied) << c.name;
  }
  // Off a character boundary: never applied.
  const std::string accent = "\xc3\xa9t\xc3\xa9";
  // Each accented letter takes two bytes, so the range starts in the middle of the first one.
  // `before` does match those bytes, which leaves the character boundary as the only ground for
  // refusing; applying it would leave half a character behind.
  auto r = propose::apply_changes(accent, {ch(0, 1, 3, accent.substr(1, 2), "x")});
  EXPECT_EQ(r.text, accent);
  EXPECT_EQ(r.not_applied, std::vector<std::uint64_t>{0});
}

}  // namespace
