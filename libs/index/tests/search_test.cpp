// Search execution, ranking and snippets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "index/search/search_index.hpp"

namespace {

using vt::index::search::SearchIndex;
using vt::index::search::query::SearchQuery;
using vt::index::search::rank::Hit;

SearchIndex make(std::initializer_list<std::pair<const char*, std::string>> notes) {
  SearchIndex s;
  // EXPECT is used since ASSERT needs a function returning void; a refused note is reported by its
  // path and the rest are still stored.
  for (const auto& [p, t] : notes) EXPECT_TRUE(s.update(p, t).has_value()) << p;
  return s;
}

std::vector<Hit> run(const SearchIndex& s, std::string_view query, std::size_t limit = 100, bool match_case = false) {
  auto q = SearchQuery::parse_with(query, match_case);
  EXPECT_TRUE(q.has_value()) << query;
  // A failed parse gives an empty list, because reading the value of a failed result is undefined.
  return q ? s.search(*q, limit) : std::vector<Hit>{};
}

std::vector<std::string> paths(const SearchIndex& s, std::string_view query, bool match_case = false) {
  std::vector<std::string> out;
  // Hits are sorted by path below, so this helper checks which notes match, not their rank, and it
  // sees at most 1000 of them.
  for (const Hit& h : run(s, query, 1000, match_case)) out.push_back(h.path);
  std::sort(out.begin(), out.end());
  return out;
}

using P = std::vector<std::string>;

TEST(SearchMatch, TermsAlternativesAndExclusions) {
  auto s = make({{"a.md", "apple pie"}, {"b.md", "apple tart"}, {"c.md", "pear"}, {"pie.md", "apple"}});
  EXPECT_TRUE(run(s, "zebra").empty());
  // A word found nowhere empties its own alternative without harming the other.
  EXPECT_EQ(paths(s, "zebra OR pear"), (P{"c.md"}));
  EXPECT_EQ(paths(s, "apple OR tart"), (P{"a.md", "b.md", "pie.md"}));
  // pie anywhere, the title included, excludes.
  EXPECT_EQ(paths(s, "apple -pie"), (P{"b.md"}));
  EXPECT_EQ(paths(s, "apple tart"), (P{"b.md"}));
}

TEST(SearchMatch, PhrasesStayOnOneLine) {
  // `two.md` has the words adjacent but across a line break, and `three.md` has them in the wrong
  // order.
  auto s = make({{"one.md", "A red apple\n"}, {"two.md", "it was red\napple again\n"}, {"three.md", "apple red"}});
  EXPECT_EQ(paths(s, "\"red apple\""), (P{"one.md"}));
  EXPECT_EQ(paths(s, "\"Red Apple\"", true), (P{}));
  EXPECT_EQ(paths(s, "\"red apple\"", true), (P{"one.md"}));
}

TEST(SearchMatch, CaseMatchingLooksAtTextAndTitle) {
  auto s = make({{"x.md", "an Apple here"}, {"y.md", "only apple"}, {"Apple.md", "fruit"}});
  // `Apple.md` matches through its title alone, as its text is `fruit`; `y.md` has the word in
  // lower case and drops out.
  EXPECT_EQ(paths(s, "Apple", true), (P{"Apple.md", "x.md"}));
  EXPECT_EQ(paths(s, "match-case:on Apple"), (P{"Apple.md", "x.md"}));
  EXPECT_EQ(paths(s, "Apple"), (P{"Apple.md", "x.md", "y.md"}));
}

TEST(SearchMatch, PathFileAndTagClauses) {
  auto s = make({{"notes/a.md", "x"},
                 {"Notes/b.md", "x"},
                 {"notes-old/c.md", "x"},
                 {"Projects/Weekly plan.md", "x"},
                 {"t1.md", "#A/B"},
                 {"t2.md", "#ab"},
                 {"t3.md", "---\ntags: \"#work\"\n---\n"},
                 {"t4.md", "#work"},
                 {"t5.md", "#Work/meetings"},
                 {"t6.md", "#workshop"}});
  // The prefix ignores letter case but must end at a path segment, so `notes-old` stays out.
  EXPECT_EQ(paths(s, "path:notes"), (P{"Notes/b.md", "notes/a.md"}));
  EXPECT_EQ(paths(s, "path:notes/a.md"), (P{"notes/a.md"}));
  EXPECT_EQ(paths(s, "file:plan"), (P{"Projects/Weekly plan.md"}));
  EXPECT_EQ(paths(s, "tag:a"), (P{"t1.md"}));
  // A tag matches itself and its children after a slash: `#Work/meetings` is found, `#workshop` is
  // not. Nor is the frontmatter tag of `t3.md`, whose value keeps its own `#`.
  EXPECT_EQ(paths(s, "tag:work"), (P{"t4.md", "t5.md"}));
}

TEST(SearchMatch, LineSectionAndBlockClauses) {
  auto s = make({{"l1.md", "buy milk and eggs\n"},
                 {"l2.md", "milk\neggs\n"},
                 {"s1.md", "## Budget\ntext\n### Detail\n2024 here\n"},
                 {"s2.md", "## Budget\ntext\n## Other\n2024\n"},
                 {"s3.md", "intro 2024 budget\n# Next\n"},
                 {"b1.md", "alpha\n```\ncode\n\nbeta\n```\nend\n"},
                 {"b2.md", "alpha\n\nbeta\n"}});
  EXPECT_EQ(paths(s, "line:(milk eggs)"), (P{"l1.md"}));
  // A section runs on through deeper headings, so `### Detail` still belongs to `## Budget`, but a
  // heading of the same level ends it, as in `s2.md`. Text before the first heading forms a
  // section too, which is why `s3.md` matches.
  EXPECT_EQ(paths(s, "section:(budget 2024)"), (P{"s1.md", "s3.md"}));
  EXPECT_EQ(paths(s, "section:(budget budget)"), paths(s, "section:budget"));
  // A blank line ends a block except inside a code fence, so `alpha` and `beta` share one in
  // `b1.md` and not in `b2.md`.
  EXPECT_EQ(paths(s, "block:(alpha beta)"), (P{"b1.md"}));
}

TEST(SearchMatch, TaskClauses) {
  struct Case {
    const char* line;
    bool todo_milk;
  };
  // A task needs a list marker, white space, the brackets and white space again before its text.
  // Quote marks may come before the marker, and a line inside a code fence is no task.
  const Case cases[] = {
      {"- [ ] buy milk", true}, {"> 1. [ ] milk", true}, {"- [x] milk", false}, {"-[ ] milk", false},
      {"- [ ]milk", false},     {"* [ ]\tmilk", true},   {"12) [ ] milk", true}, {"```\n- [ ] milk\n```", false},
  };
  for (const Case& c : cases) {
    auto s = make({{"t.md", std::string(c.line) + "\n"}});
    EXPECT_EQ(!paths(s, "task-todo:milk").empty(), c.todo_milk) << c.line;
  }
  auto s = make({{"done.md", "- [X] finished\n"}, {"open.md", "- [ ]\n"}, {"none.md", "text\n"}});
  EXPECT_EQ(paths(s, "task-done:"), (P{"done.md"}));
  // Without words the clause asks just for a task of the right state, so the bare `- [ ]` counts
  // as well.
  EXPECT_EQ(paths(s, "task:"), (P{"done.md", "open.md"}));
  EXPECT_EQ(paths(s, "task-todo:"), (P{"open.md"}));
}

TEST(SearchMatch, CostlyAlternativesCheckAtMostFiveThousandCandidates) {
  SearchIndex s;
  char name[32];
  for (int i = 0; i < 6000; ++i) {
    // Zero padding makes path order the same as the order of storing, so the last path found tells
    // which candidates were checked.
    std::snprintf(name, sizeof name, "n%04d.md", i);
    ASSERT_TRUE(s.update(name, "the Term").has_value());
  }
  // The limit of 10000 lies above the number of notes, so the result is cut by the cap on
  // candidates and not by the limit.
  auto hits = run(s, "Term", 10000, true);
  ASSERT_EQ(hits.size(), 5000u);
  std::vector<std::string> got;
  for (const Hit& h : hits) got.push_back(h.path);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got.back(), "n4999.md");
  EXPECT_EQ(run(s, "term", 10000).size(), 6000u);  // not costly without case matching
}

// Long candidate lists are checked in stretches; every note is found once,
// scored as its twins are, and an earlier alternative's hits are not found
// again by a later one.
TEST(SearchRank, LongCandidateListsFindEveryNoteOnce) {
  SearchIndex s;
  char name[32];
  std::string text;
  for (int i = 0; i < 30000; ++i) {
    std::snprintf(name, sizeof name, "n%05d.md", i);
    text.clear();
    // One to seven repeats give the notes different scores.
    for (int k = 0; k <= i % 7; ++k) text += "common ";
    if (i % 3 == 0) text += "odd";
    ASSERT_TRUE(s.update(name, text).has_value());
  }
  for (int i = 0; i < 500; ++i) {
    std::snprintf(name, sizeof name, "x%05d.md", i);
    ASSERT_TRUE(s.update(name, "odd").has_value());
  }
  // All 30000 `n` notes hold `common`, and 10000 of them hold `odd` too. The second alternative
  // must therefore add just the 500 `x` notes, for 30500 in total.
  auto hits = run(s, "common OR odd", 40000);
  ASSERT_EQ(hits.size(), 30500u);
  std::map<std::string, float> score_of;
  // `emplace` reports false for a path already in the map, which exposes a note found twice.
  for (const Hit& h : hits) EXPECT_TRUE(score_of.emplace(h.path, h.score).second) << h.path;
  // Twins: the same text scores the same.
  for (int i = 21; i < 30000; i += 997) {
    std::snprintf(name, sizeof name, "n%05d.md", i);
    char twin[32];
    // The text depends on `i % 7` and `i % 3`, both fixed by `i % 21`: note 1018 has note 10 as
    // its twin, each with four times `common` and no `odd`.
    std::snprintf(twin, sizeof twin, "n%05d.md", i % 21);
    EXPECT_EQ(score_of.at(name), score_of.at(twin)) << name;
  }
  EXPECT_TRUE(std::is_sorted(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    return a.score > b.score || (a.score == b.score && a.path < b.path);
  }));
  // The 10000 notes at multiples of three hold `odd` and are taken out of the 30000.
  EXPECT_EQ(run(s, "common -odd", 40000).size(), 20000u);
}

// Notes over a few words met at skewed rates, so that some are in most
// notes with counts that vary, in titles, headings, tags and tasks too, one
// far above the counts a ranking count holds; each note's text comes again
// in the next two notes, whose titles are as long, so that scores tie.
std::vector<std::pair<std::string, std::string>> skewed_notes(std::size_t count) {
  std::vector<std::pair<std::string, std::string>> notes;
  // The fixed seed gives the same notes on each run, and unsigned arithmetic wraps without
  // undefined behaviour. The words depend on the order of the draws, so adding a call to `next`
  // changes the notes that follow.
  std::uint32_t seed = 12345;
  auto next = [&](std::uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so they are shifted out before
    // the remainder is taken.
    return (seed >> 8) % below;
  };
  auto word = [&] {
    // The bounds are cumulative: of 100 values, 30 give `alpha`, 15 `beta`, 7 `gamma`, one `rare`,
    // and the other 47 a word drawn from 400.
    const std::uint32_t r = next(100);
    if (r < 30) return std::string("alpha");
    if (r < 45) return std::string("beta");
    if (r < 52) return std::string("gamma");
    if (r < 53) return std::string("rare");
    return "w" + std::to_string(next(400));
  };
  for (std::size_t i = 0; i < count; ++i) {
    char name[48];
    std::snprintf(name, sizeof name, i % 50 == 0 ? "f%zu/alpha %05zu.md" : "f%zu/n%05zu.md", i % 4, i);
    // Index 0 takes the other path, so there is a previous note to copy from. Notes 300, 301 and
    // 302, for example, share one text.
    if (i % 3 != 0) {
      notes.emplace_back(name, notes.back().second);
      continue;
    }
    std::string text;
    if (next(5) == 0) text += "# alpha " + word() + "\n\n";
    for (std::uint32_t line = 0, lines = 1 + next(6); line < lines; ++line) {
      for (std::uint32_t k = 0, words = 1 + next(9); k < words; ++k) text += word() + " ";
      if (next(7) == 0) text += "#t" + std::to_string(next(3));
      text += "\n";
    }
    if (next(4) == 0) text += "- [ ] beta " + word() + "\n";
    // 300 is a multiple of three, so this branch is reached, and the two copies that follow carry
    // the long run as well.
    if (i == 300)
      for (int k = 0; k < 33000; ++k) text += "alpha ";
    notes.emplace_back(name, text);
  }
  return notes;
}

// An index given ranking counts ranks long candidate lists from them; its
// twin without them checks and scores every candidate. Both rank alike, on
// every kind of query and limit; a change drops the counts (an older plan is
// refused) and counting again ranks alike after the changes.
TEST(SearchRank, RankingFromCountsMatchesScoringEveryCandidate) {
  const auto notes = skewed_notes(13000);
  SearchIndex counted, plain;
  for (const auto& [path, text] : notes) {
    ASSERT_TRUE(counted.update(path, text).has_value());
    ASSERT_TRUE(plain.update(path, text).has_value());
  }
  // Checks the test data itself: the three common words must have long lists and `rare` a short
  // one, or the queries below would not mix the two sorts.
  for (const char* word : {"alpha", "beta", "gamma"}) ASSERT_GE(counted.postings_len(word), 4096u) << word;
  ASSERT_LT(counted.postings_len("rare"), 4096u);
  counted.prepare_ranking(3);
  ASSERT_TRUE(counted.ranking_prepared());

  // A failed ASSERT inside the lambda leaves the lambda alone, so the test goes on; `when` tells
  // the two calls apart in the output.
  auto expect_same = [&](const char* when) {
    const std::pair<const char*, bool> queries[] = {
        {"alpha", false},          {"beta", false},         {"gamma", false},
        {"rare", false},           {"alpha beta", false},   {"alpha rare", false},
        {"beta gamma w7", false},  {"\"alpha beta\"", false}, {"line:(alpha gamma)", false},
        {"alpha -beta", false},    {"beta -\"alpha beta\"", false}, {"alpha tag:t1", false},
        {"gamma path:f2", false},  {"beta file:n01", false}, {"task:beta", false},
        {"alpha OR rare", false},  {"beta OR w7", false},   {"gamma OR alpha beta", false},
        {"Alpha", true},           {"alpha beta gamma rare", false}, {"alpha nosuchword", false},
    };
    for (const auto& [query, match_case] : queries) {
      // The limits run from a single hit to more than the notes in the index, where no match may
      // be cut off.
      for (const std::size_t limit : {1u, 3u, 20u, 1000u, 20000u}) {
        const std::vector<Hit> want = run(plain, query, limit, match_case);
        const std::vector<Hit> got = run(counted, query, limit, match_case);
        ASSERT_EQ(got.size(), want.size()) << when << " " << query << " " << limit;
        for (std::size_t i = 0; i < want.size(); ++i) {
          ASSERT_EQ(got[i].path, want[i].path) << when << " " << query << " " << limit << " #" << i;
          // Scores are compared exactly, not within a tolerance: with so many ties, a difference
          // in the last bit could already change the order.
          ASSERT_EQ(got[i].score, want[i].score) << when << " " << query << " " << limit << " #" << i;
          ASSERT_EQ(got[i].title_match, want[i].title_match) << when << " " << query << " " << limit;
          ASSERT_EQ(got[i].snippets, want[i].snippets) << when << " " << query << " " << limit;
        }
      }
    }
  };
  expect_same("counted");
  // Changes: a note gains a count beyond what a ranking count holds,
  // another loses its words, one goes, one is renamed onto another's path,
  // one to a new title, and new notes join.
  const SearchIndex::CountPlan before = counted.plan_counts();
  auto counted_before = SearchIndex::count(before, 1);
  // Both indexes get the same changes, which keeps `plain` valid as the reference.
  for (SearchIndex* s : {&counted, &plain}) {
    std::string many;
    for (int k = 0; k < 17000; ++k) many += "beta gamma ";
    ASSERT_TRUE(s->update("f1/n00001.md", many).has_value());
    // This was the note with the long run of `alpha`; its two copies keep theirs.
    ASSERT_TRUE(s->update("f0/alpha 00300.md", "w1 w2").has_value());
    ASSERT_TRUE(s->remove("f2/n00002.md").has_value());
    // The target path is already indexed, so the document there is withdrawn.
    ASSERT_TRUE(s->rename("f3/n00003.md", "f0/n00004.md").has_value());
    ASSERT_TRUE(s->rename("f1/n00005.md", "alpha beta.md").has_value());
    ASSERT_TRUE(s->update("late/alpha.md", "alpha alpha beta").has_value());
    // Repeats the text of note 6, which its two copies share too, so the new note joins them under
    // a title of its own.
    ASSERT_TRUE(s->update("late/b.md", notes[6].second).has_value());
  }
  EXPECT_FALSE(counted.ranking_prepared());
  // Taking these counts would rank by documents that have changed since, so they are refused and
  // the index stays without counts until it is prepared again.
  EXPECT_FALSE(counted.take_counts(before, counted_before));
  EXPECT_FALSE(counted.ranking_prepared());
  counted.prepare_ranking(2);
  ASSERT_TRUE(counted.ranking_prepared());
  expect_same("changed");
}

TEST(SearchRank, Bm25AgainstHandComputedScores) {
  auto s = make({{"a.md", "apple pie\n"}, {"b.md", "apple apple\n"}, {"c.md", "pear\n"}});
  // N 3, total 17: a and b have length 6, c has 5.
  auto hits = run(s, "apple");
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].path, "b.md");
  // The idf of `apple` is ln(1.5/2.5 + 1) = 0.4700, and the average length is 17/3. With k1 = 1.2
  // and b = 0.75 the length part is 1.2 * (0.25 + 0.75 * 6 / 5.667) = 1.2529. Two uses give 2 *
  // 2.2 / (2 + 1.2529) = 1.3526, times the idf 0.6357.
  EXPECT_FLOAT_EQ(hits[0].score, 0.6357373f);
  EXPECT_EQ(hits[1].path, "a.md");
  EXPECT_FLOAT_EQ(hits[1].score, 0.45895919f);
  EXPECT_FALSE(hits[0].title_match);
  auto pear = run(s, "pear");
  ASSERT_EQ(pear.size(), 1u);
  // One note of three holds the word, so the idf is ln(2.5/1.5 + 1) = 0.9808, and the shorter note
  // lifts the score a little above it.
  EXPECT_FLOAT_EQ(pear[0].score, 1.0304217f);
  // A repeated query term is scored once.
  EXPECT_FLOAT_EQ(run(s, "apple apple")[0].score, hits[0].score);
  // An exclusion adds nothing.
  EXPECT_FLOAT_EQ(run(s, "apple -pear")[0].score, hits[0].score);

  // A lone note is exactly of average length, so a word used once gets the factor 2.2 / (1 + 1.2)
  // = 1 and scores the bare idf.
  auto one = make({{"only.md", "word\n"}});  // N 1, avgdl 6, idf ln(0.5/1.5 + 1)
  EXPECT_FLOAT_EQ(run(one, "word")[0].score, 0.28768212f);
}

TEST(SearchRank, TiesByPathAndTitleWeight) {
  auto s = make({{"b.md", "same"}, {"a.md", "same"}, {"B.md", "same"}});
  auto hits = run(s, "same");
  ASSERT_EQ(hits.size(), 3u);
  // Equal scores fall back to the byte order of the paths, where capitals come before small
  // letters.
  EXPECT_EQ(hits[0].path, "B.md");
  EXPECT_EQ(hits[1].path, "a.md");
  EXPECT_EQ(hits[2].path, "b.md");

  // Both notes have one title token and one word of text, so their lengths agree and the
  // difference comes from the weight of the title.
  auto t = make({{"kiwi.md", "zz"}, {"x.md", "kiwi"}});
  auto th = run(t, "kiwi");
  ASSERT_EQ(th.size(), 2u);
  EXPECT_EQ(th[0].path, "kiwi.md");
  EXPECT_TRUE(th[0].title_match);
  EXPECT_FALSE(th[1].title_match);
  EXPECT_GT(th[0].score, th[1].score);
}

TEST(SearchRank, FieldClausesScoreZeroAndLimitCuts) {
  auto s = make({{"b.md", "#work apple"}, {"a.md", "#work"}, {"c.md", "apple"}});
  auto hits = run(s, "tag:work");
  ASSERT_EQ(hits.size(), 2u);
  // Nothing is scored, so the tie goes by path, although `b.md` was stored first.
  EXPECT_EQ(hits[0].path, "a.md");
  EXPECT_EQ(hits[0].score, 0.0f);
  EXPECT_FALSE(hits[0].title_match);
  EXPECT_TRUE(hits[0].snippets.empty());
  EXPECT_TRUE(run(s, "apple", 0).empty());
  auto top = run(s, "apple", 1);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_FALSE(top[0].snippets.empty());
}

TEST(SearchSnippets, PreferLinesWithMostTermsAndVisibleSpans) {
  std::string text;
  for (int i = 1; i <= 20; ++i) text += (i == 7 || i == 12 || i == 15 ? "alpha beta\n" : "alpha\n");
  auto s = make({{"n.md", text}});
  auto hits = run(s, "alpha beta", 1);
  ASSERT_EQ(hits.size(), 1u);
  const auto& sn = hits[0].snippets;
  ASSERT_EQ(sn.size(), 3u);
  EXPECT_EQ(sn[0].line, 7u);
  EXPECT_EQ(sn[1].line, 12u);
  EXPECT_EQ(sn[2].line, 15u);
  EXPECT_EQ(sn[0].text, "alpha beta");
  // Spans are half-open offsets into the snippet: `alpha` fills 0 to 5 and `beta` 6 to 10.
  EXPECT_EQ(sn[0].spans, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 5}, {6, 10}}));

  // The index is a temporary that is gone after this statement, so hits must own their text. Spans
  // count from the trimmed text, not from the start of the line.
  auto few = run(make({{"m.md", "x\n  Alpha and ALPHA  \n"}}), "alpha");
  ASSERT_EQ(few[0].snippets.size(), 1u);
  EXPECT_EQ(few[0].snippets[0].text, "Alpha and ALPHA");
  EXPECT_EQ(few[0].snippets[0].line, 2u);
  EXPECT_EQ(few[0].snippets[0].spans, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 5}, {10, 15}}));
}

TEST(SearchSnippets, LinesBeyondTwoHundredCharacters) {
  std::string longline = std::string(250, 'x');
  longline[100] = ' ';
  // `needle` starts at offset 251, past the 200 characters that a snippet shows.
  longline += " needle";
  auto alone = run(make({{"n.md", longline + "\n"}}), "needle");
  ASSERT_EQ(alone[0].snippets.size(), 1u);
  EXPECT_TRUE(alone[0].snippets[0].spans.empty());
  EXPECT_EQ(alone[0].snippets[0].text.size(), 200u);

  // A line whose match can be seen is preferred, and the long line is then left out instead of
  // following as a second snippet.
  auto both = run(make({{"n.md", longline + "\nneedle\n"}}), "needle");
  ASSERT_EQ(both[0].snippets.size(), 1u);
  EXPECT_EQ(both[0].snippets[0].line, 2u);

  // A frontmatter tag counts on line 1, which shows no span.
  auto fm = run(make({{"f.md", "---\ntags: [kiwi]\n---\nbody\n"}}), "kiwi");
  ASSERT_EQ(fm[0].snippets.size(), 1u);
  EXPECT_EQ(fm[0].snippets[0].line, 1u);
  EXPECT_EQ(fm[0].snippets[0].text, "---");
}

}  // namespace
