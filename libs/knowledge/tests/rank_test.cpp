/*
 * Checks how search hits become ranked, explained and trimmed results. The tests go from the parts
 * to the whole: score boosts for links, tags and recent changes, the token budget and the helpers
 * for related notes, then retrieve() and related() over a real index, and last the JSON form of a
 * passage. FakeSignals supplies links, tags and times from maps. Note texts come from a separate
 * map through a callback, so a text can change after it was indexed.
 */
#include "knowledge/rank/rank.hpp"

#include <gtest/gtest.h>

#include <map>

#include "json/json.hpp"
#include "knowledge/rank/boost.hpp"
#include "knowledge/rank/budget.hpp"
#include "knowledge/rank/related.hpp"

namespace knowledge::rank {
namespace {

struct FakeSignals : graph::Signals {
  std::map<std::string, std::vector<std::string>> link, tag;
  std::map<std::string, std::uint64_t> time;
  std::vector<std::string> links(std::string_view p) const override {
    // These maps use the default string comparison, which cannot look up a string_view, hence the
    // copy.
    auto it = link.find(std::string(p));
    return it == link.end() ? std::vector<std::string>{} : it->second;
  }
  std::vector<std::string> tags(std::string_view p) const override {
    auto it = tag.find(std::string(p));
    return it == tag.end() ? std::vector<std::string>{} : it->second;
  }
  std::optional<std::uint64_t> modified(std::string_view p) const override {
    auto it = time.find(std::string(p));
    if (it == time.end()) return std::nullopt;
    return it->second;
  }
};

index::Hit hit(std::string path, float score, std::vector<std::string> terms = {"word"}, std::size_t start = 0) {
  return {std::move(path), "", std::move(terms), start, start + 4, score};
}

std::vector<std::string> details(const std::vector<Signal>& s) {
  std::vector<std::string> out;
  for (auto& x : s) out.push_back(x.detail);
  return out;
}

TEST(Score, BoostsAndReasons) {
  FakeSignals g;
  g.link["top.md"] = {"b.md"};
  g.time = {{"top.md", 100}, {"b.md", 200}, {"c.md", 195}};
  boost::Boost b(g, true, true, {"top.md"}, {"word"});
  // Times are scaled between the oldest and the newest: 100 gives 0, 200 gives 0.08 and 195 gives
  // 0.076.
  auto recent = boost::recency(g, {"top.md", "b.md", "c.md"});
  std::vector<vocab::Expansion> exp{{"extra", "word", 0.4f}};
  auto s = score_hits({hit("top.md", 3.0f), hit("b.md", 2.0f, {"word", "extra"}), hit("c.md", 1.0f, {"extra"})}, exp, b,
                      recent);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[1].path, "b.md");
  // Boosts are summed and then multiply the score: 2.0 × 1.38 = 2.76, still below the 3.0 of
  // top.md, which earns no boost.
  EXPECT_DOUBLE_EQ(s[1].score, 2.0 * (1.0 + 0.3 + 0.08));
  EXPECT_EQ(details(s[1].signals),
            (std::vector<std::string>{"matched words: word", "added words: extra", "linked from top.md", "recently modified"}));
  EXPECT_EQ(s[1].signals[1].kind, SignalKind::Vocab);
  EXPECT_EQ(details(s[2].signals), (std::vector<std::string>{"added words: extra", "recently modified"}));
  EXPECT_EQ(details(s[0].signals), (std::vector<std::string>{"matched words: word"}));
}

TEST(Score, TiesByPathThenStartAndSmallRecencyUnexplained) {
  FakeSignals g;
  boost::Boost b(g, false, false, {}, {});
  std::map<std::string, double, std::less<>> recent{{"a.md", 0.005}};
  // 2.01f is stored as about 2.00999999, a hair under 2 × 1.005, so a.md comes before c.md by
  // score and not by path. The boost of 0.005 is too small to be given as a reason.
  auto s = score_hits({hit("b.md", 2.0f), hit("a.md", 2.0f, {"word"}, 10), hit("c.md", 2.01f)}, {}, b, recent);
  EXPECT_EQ(s[0].path, "a.md");  // 2 × 1.005
  EXPECT_DOUBLE_EQ(s[0].score, 2.0 * 1.005);
  EXPECT_EQ(details(s[0].signals), (std::vector<std::string>{"matched words: word"}));
  EXPECT_EQ(s[1].path, "c.md");
  EXPECT_EQ(top_notes(s, 2), (std::vector<std::string>{"a.md", "c.md"}));
}

TEST(Boost, LinkAndTagRules) {
  FakeSignals g;
  g.link = {{"t1.md", {"x.md"}}, {"y.md", {"t1.md", "t2.md"}}, {"z.md", {"t2.md"}}};
  g.tag = {{"t1.md", {"#Shared", "#Machine-Learning"}},
           {"x.md", {" #Machine-Learning", "shared"}},
           {"y.md", {"#shared"}},
           {"t2.md", {"#machine-learning"}}};
  boost::Boost b(g, true, true, {"t1.md", "t2.md"}, {"learn"});
  // A tag that matches the question gives 0.25. x.md also shares a tag with t1.md, worth 0.1 by
  // itself as y.md shows, but the two are not added.
  EXPECT_EQ(b.for_note("x.md").first, 0.3 + 0.25);
  EXPECT_EQ(details(b.for_note("x.md").second),
            (std::vector<std::string>{"linked from t1.md", "tag #machine-learning matches the question"}));
  // Links to two top notes: one reason, for the first top note in order.
  EXPECT_EQ(b.for_note("y.md").first, 0.3 + 0.1);
  EXPECT_EQ(details(b.for_note("y.md").second),
            (std::vector<std::string>{"links to t1.md", "tag #shared shared with the top results"}));
  // A top note: no link or shared-tag boost, but its tag may match the question.
  EXPECT_EQ(b.for_note("t2.md").first, 0.25);
  EXPECT_EQ(b.for_note("z.md").first, 0.3);

  boost::Boost off(g, false, false, {"t1.md"}, {"learn"});
  EXPECT_EQ(off.for_note("x.md").first, 0.0);
  EXPECT_TRUE(off.for_note("x.md").second.empty());
}

TEST(Boost, Recency) {
  FakeSignals g;
  g.time = {{"a", 100}, {"b", 150}, {"c", 200}};
  // b lies halfway between 100 and 200 and gets half of 0.08. A path without a time has no entry.
  auto r = boost::recency(g, {"a", "b", "c", "missing"});
  EXPECT_EQ(r, (std::map<std::string, double, std::less<>>{{"a", 0.0}, {"b", 0.04}, {"c", 0.08}}));
  EXPECT_TRUE(boost::recency(g, {"a", "missing"}).empty());
  // Equal times leave no span to divide by, so the result is empty, as it is with a single known
  // time.
  g.time["b"] = 100;
  EXPECT_TRUE(boost::recency(g, {"a", "b"}).empty());
}

RankedPassage passage(std::string text) {
  RankedPassage p;
  // A start other than 0 lets the budget test tell an end offset from a text length.
  p.start = 10;
  p.end = 10 + text.size();
  p.text = std::move(text);
  return p;
}

TEST(Budget, KeepsInOrderAndCutsOnlyAFirstPassage) {
  // At four characters a token these cost 50, 80 and 10. The second would bring the total to 130
  // and selection stops there: the third would fit, but is not taken past a better-placed one.
  auto r = budget::budget({passage(std::string(200, 'a')), passage(std::string(320, 'b')), passage(std::string(40, 'c'))}, 100);
  ASSERT_EQ(r.passages.size(), 1u);
  EXPECT_EQ(r.tokens, 50u);

  // A first passage that is too long is cut, not dropped: 100 tokens are 400 characters, and the
  // end moves to 10 + 400 = 410.
  auto cut = budget::budget({passage(std::string(1000, 'a'))}, 100);
  ASSERT_EQ(cut.passages.size(), 1u);
  EXPECT_EQ(cut.passages[0].text.size(), 400u);
  EXPECT_EQ(cut.passages[0].end, 410u);
  EXPECT_EQ(cut.tokens, 100u);

  auto empty = budget::budget({passage(std::string(400, 'a')), passage("")}, 100);
  EXPECT_EQ(empty.passages.size(), 2u);
  // A started group of four counts as a whole token, so 5 characters make 2. The next line has
  // four two-byte characters and gives 1: characters are counted, not bytes.
  EXPECT_EQ(budget::estimate_tokens("abcde"), 2u);
  EXPECT_EQ(budget::estimate_tokens("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"), 1u);
}

TEST(Related, OneLineAndDistinctiveWords) {
  EXPECT_EQ(related::one_line("  first para\n\n   second\tline  "), "first para second line");
  const std::string long_text(200, 'x');
  EXPECT_EQ(related::one_line(long_text), std::string(160, 'x') + "\u2026");

  index::Index idx;
  ASSERT_TRUE(idx.update("a.md", "rare\n\n# h1\ncommon\n\n# h2\ncommon"));
  auto w = related::distinctive_words(idx, "common rare unknown ab");
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].first, "rare");
  EXPECT_FLOAT_EQ(w[0].second, 1.0f);
  EXPECT_EQ(w[1].first, "common");
  // ln(3 / df + 1) over ln(3 + 1) is 1 for df = 1 and about 0.66 for df = 2, so the lower bound of
  // 0.3 does not apply here.
  EXPECT_FLOAT_EQ(w[1].second, static_cast<float>(std::max(std::log(3.0 / 2 + 1) / std::log(3.0 + 1), 0.3)));
}

TEST(Retrieve, PerNoteCapThenTopUp) {
  index::Index idx;
  std::string many;
  for (int i = 0; i < 5; ++i) many += "# s" + std::to_string(i) + "\nkiwi kiwi kiwi\n";
  ASSERT_TRUE(idx.update("a.md", many));
  ASSERT_TRUE(idx.update("b.md", "kiwi and some other words"));
  ASSERT_TRUE(idx.update("c.md", "kiwi with more words around"));
  std::map<std::string, std::string> files{{"a.md", many}, {"b.md", "kiwi and some other words"},
                                           {"c.md", "kiwi with more words around"}};
  Notes notes([&](std::string_view p) -> std::optional<std::string> {
    auto it = files.find(std::string(p));
    if (it == files.end()) return std::nullopt;
    return it->second;
  });
  FakeSignals g;
  Switches sw{false, false, false, false};
  // By score alone the five passages of a.md would come first and leave one place for b.md and
  // c.md. The cap lets both in, and the top-up then brings a.md to 4.
  auto r = retrieve(idx, vocab::Vocab(), g, sw, "kiwi", 6, notes);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->passages.size(), 6u);
  std::map<std::string, int> per;
  for (auto& p : r->passages) ++per[p.path];
  EXPECT_EQ(per["a.md"], 4);
  EXPECT_EQ(per["b.md"], 1);
  EXPECT_EQ(per["c.md"], 1);
  for (std::size_t i = 1; i < r->passages.size(); ++i) EXPECT_GE(r->passages[i - 1].score, r->passages[i].score);
  EXPECT_TRUE(r->truncated);  // 7 candidates
  EXPECT_EQ(r->passages[0].text.substr(0, 4), "# s0");

  // A stop-word question searches nothing; a note shortened on disk loses its passages.
  EXPECT_TRUE(retrieve(idx, vocab::Vocab(), g, sw, "the and of", 6, notes)->passages.empty());
  // The index still holds five passages of a.md, but the text is now 4 bytes long, so the later
  // starts lie beyond its end and just the passage at 0 may remain.
  files["a.md"] = "kiwi";
  Notes shorter([&](std::string_view p) -> std::optional<std::string> { return files[std::string(p)]; });
  auto s = retrieve(idx, vocab::Vocab(), g, sw, "kiwi", 6, shorter);
  for (auto& p : s->passages) EXPECT_TRUE(p.path != "a.md" || p.start == 0) << p.start;
  EXPECT_EQ(pool_size(1), 60u);
  EXPECT_EQ(pool_size(5), 60u);
  EXPECT_EQ(pool_size(34), 400u);
}

TEST(Retrieve, RelatedNeverListsTheSource) {
  index::Index idx;
  std::map<std::string, std::string> files{{"src.md", "zebra stripes savanna"},
                                           {"one.md", "zebra herd\n\n# more\nzebra stripes"},
                                           {"two.md", "savanna grass"}};
  for (auto& [p, t] : files) ASSERT_TRUE(idx.update(p, t));
  Notes notes([&](std::string_view p) -> std::optional<std::string> {
    auto it = files.find(std::string(p));
    if (it == files.end()) return std::nullopt;
    return it->second;
  });
  FakeSignals g;
  auto r = related::related(idx, vocab::Vocab(), g, Switches{}, "src.md", 10, notes);
  ASSERT_TRUE(r);
  // one.md has two passages with zebra but is listed once. Its snippet comes from the second,
  // which also has stripes.
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].path, "one.md");
  EXPECT_EQ((*r)[0].snippet, "# more zebra stripes");
  EXPECT_EQ((*r)[1].path, "two.md");
  EXPECT_TRUE(related::related(idx, vocab::Vocab(), g, Switches{}, "gone.md", 10, notes)->empty());
}

TEST(Json, PassageKeysAndFloatScore) {
  // 0.1f is widened to double when written, so the float nearest to 0.1 shows its extra digits.
  RankedPassage p{"a.md", "H", 1, 5, "text", 0.1f, {{SignalKind::Tag, "tag #x shared with the top results"}}};
  EXPECT_EQ(*json::write_compact(passage_json(p)),
            R"({"end":5,"heading":"H","path":"a.md","score":0.10000000149011612,)"
            R"("signals":[{"detail":"tag #x shared with the top results","kind":"tag"}],"start":1,"text":"text"})");
}

}  // namespace
}  // namespace knowledge::rank
