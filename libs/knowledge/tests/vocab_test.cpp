#include "knowledge/vocab.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace knowledge::vocab {
namespace {

struct Counts {
  std::size_t terms;
  std::uint64_t pairs;
  std::uint32_t passages;
  std::size_t notes;
  bool operator==(const Counts&) const = default;
};
Counts counts(const Vocab& v) { return {v.term_count(), v.pair_count(), v.passage_count(), v.note_count()}; }

// Lists: `n` copies of `list`.
void add(TermLists& out, std::size_t n, std::vector<std::string> list) {
  for (std::size_t i = 0; i < n; ++i) out.push_back(list);
}
// `n` lists of one distinct filler term each (no pairs).
void filler(TermLists& out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out.push_back({"fill" + std::to_string(out.size())});
}

TEST(Vocab, RelearningAndRemovingRestoreCounts) {
  Vocab v;
  ASSERT_TRUE(v.update("a.md", "alpha beta gamma\n\nbeta delta"));
  const Counts before = counts(v);
  ASSERT_TRUE(v.update("a.md", "alpha beta gamma\n\nbeta delta"));
  EXPECT_EQ(counts(v), before);
  ASSERT_TRUE(v.update("b.md", "omega alpha zeta"));
  EXPECT_EQ(v.pair("omega", "zeta"), 1u);
  EXPECT_TRUE(v.remove("b.md"));
  EXPECT_EQ(counts(v), before);
  EXPECT_EQ(v.df("omega"), 0u);
  EXPECT_EQ(v.pair("alpha", "zeta"), 0u);
  EXPECT_EQ(v.pair("alpha", "beta"), 1u);
  EXPECT_EQ(v.pair("beta", "alpha"), 1u);
  EXPECT_FALSE(v.remove("b.md"));
}

// Relearning a note whose lists partly stay (in place, shifted, repeated,
// emptied, shared with another note) ends exactly as learning the last
// lists afresh.
TEST(Vocab, PartialEditsEndAsAFreshLearning) {
  const std::vector<std::string> words = {"alpha", "beta", "gamma", "delta", "omega", "zeta"};
  const std::vector<std::pair<std::string, TermLists>> steps = {
      {"a.md", {{"alpha", "beta"}, {"gamma", "delta"}, {"omega", "zeta"}}},
      {"b.md", {{"gamma", "delta"}, {"alpha", "zeta"}}},
      {"a.md", {{"alpha", "beta"}, {"gamma", "delta", "zeta"}, {"omega", "zeta"}}},  // the middle one changes
      {"a.md", {{"beta", "omega"}, {"alpha", "beta"}, {"gamma", "delta", "zeta"}}},  // shifted by one
      {"a.md", {{"beta", "omega"}, {"alpha", "beta"}, {"gamma", "delta", "zeta"}}},  // unchanged
      {"b.md", {{"alpha", "beta"}, {"alpha", "beta"}}},                             // repeated lists
      {"a.md", {{"beta", "omega"}}},                                                  // shorter
      {"b.md", {{"alpha", "beta"}, {"alpha", "beta"}, {"omega", "delta"}}},          // longer
      {"a.md", {}},
      {"a.md", {{"beta", "omega"}, {"zeta", "gamma"}}},
  };
  Vocab v;
  std::map<std::string, TermLists> last;
  for (const auto& [path, lists] : steps) {
    ASSERT_TRUE(v.replace(path, lists));
    last[path] = lists;
  }
  Vocab fresh;
  for (const auto& [path, lists] : last) ASSERT_TRUE(fresh.replace(path, lists));
  EXPECT_EQ(counts(v), counts(fresh));
  for (const auto& [path, lists] : last) EXPECT_EQ(v.lists(path), fresh.lists(path)) << path;
  for (const auto& a : words) {
    EXPECT_EQ(v.df(a), fresh.df(a)) << a;
    EXPECT_EQ(v.expand(std::vector<std::string>{a}, kMaxExpansions), fresh.expand(std::vector<std::string>{a}, kMaxExpansions))
        << a;
    for (const auto& b : words) EXPECT_EQ(v.pair(a, b), fresh.pair(a, b)) << a << " " << b;
  }
}

TEST(Vocab, RenameMovesTheListsAndKeepsTheCounts) {
  Vocab v;
  ASSERT_TRUE(v.update("a.md", "alpha beta gamma\n\nbeta delta"));
  ASSERT_TRUE(v.update("b.md", "omega alpha zeta"));
  const auto lists = v.lists("a.md");
  EXPECT_FALSE(v.rename("missing.md", "x.md"));
  ASSERT_TRUE(v.rename("a.md", "z/a.md"));
  EXPECT_EQ(v.lists("z/a.md"), lists);
  EXPECT_FALSE(v.contains("a.md"));
  ASSERT_TRUE(v.rename("z/a.md", "b.md"));  // replaces what b.md had
  Vocab fresh;
  ASSERT_TRUE(fresh.update("b.md", "alpha beta gamma\n\nbeta delta"));
  EXPECT_EQ(counts(v), counts(fresh));
  EXPECT_EQ(v.paths(), fresh.paths());
  EXPECT_EQ(v.pair("alpha", "beta"), fresh.pair("alpha", "beta"));
  EXPECT_EQ(v.df("omega"), 0u);
}

TEST(Vocab, WhatBecomesATerm) {
  Vocab v;
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += "word" + std::string(1, static_cast<char>('a' + i % 26)) + std::string(1, static_cast<char>('a' + i / 26)) + " ";
  ASSERT_TRUE(v.update("a.md", "ab 2024 a1b2 a1b2 " + forty));
  auto lists = v.lists("a.md");
  ASSERT_TRUE(lists);
  ASSERT_EQ(lists->size(), 1u);
  ASSERT_EQ((*lists)[0].size(), 32u);
  EXPECT_EQ((*lists)[0][0], "a1b2");  // digits with a letter, once; "ab" and "2024" are not terms
  // A note without terms is recorded with no lists.
  ASSERT_TRUE(v.update("empty.md", "a b c 12 99"));
  EXPECT_TRUE(v.contains("empty.md"));
  EXPECT_TRUE(v.lists("empty.md")->empty());
  // Only the first 500 passages are learned.
  std::string many;
  for (int i = 0; i < 501; ++i) many += "# head\nterm" + std::to_string(i) + "x\n";
  ASSERT_TRUE(v.update("many.md", many));
  EXPECT_EQ(v.lists("many.md")->size(), 500u);
  EXPECT_EQ(v.df("term500x"), 0u);
  EXPECT_EQ(v.update("", "x").error(), error::Error::invalid_path());
}

TEST(Vocab, TermBudgetKeepsTheFirstNewTerms) {
  Vocab v;
  TermLists lists;
  for (std::size_t i = 0; i < kMaxTerms - 1; ++i) lists.push_back({"t" + std::to_string(i)});
  ASSERT_TRUE(v.replace("base.md", lists));
  ASSERT_EQ(v.term_count(), kMaxTerms - 1);
  ASSERT_TRUE(v.replace("new.md", {{"t1", "first"}, {"second", "third"}, {"t2"}}));
  EXPECT_EQ(*v.lists("new.md"), (TermLists{{"t1", "first"}, {"t2"}}));
  EXPECT_EQ(v.term_count(), kMaxTerms);
}

TEST(Vocab, PairLimitRefusesTheWholeNote) {
  Vocab v;
  // 32-term lists of fresh terms give 496 pairs each.
  int next = 0;
  auto fresh_list = [&] {
    std::vector<std::string> l;
    for (int i = 0; i < 32; ++i) l.push_back("p" + std::to_string(next++));
    return l;
  };
  TermLists big;
  for (int i = 0; i < 806; ++i) big.push_back(fresh_list());  // 399,776 pairs
  ASSERT_TRUE(v.replace("big.md", big));
  ASSERT_TRUE(v.replace("n.md", {{"aa", "bb"}}));
  const Counts before = counts(v);
  TermLists over{fresh_list()};
  auto refused = v.replace("n.md", over);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), error::Error::index_full(kMaxPairs));
  EXPECT_EQ(counts(v), before);
  EXPECT_EQ(*v.lists("n.md"), (TermLists{{"aa", "bb"}}));

  // Full (223 more pairs: lists of 21, 5 and 3 fresh terms), it still takes
  // a note that makes no new pair, and refuses one whose known terms are not
  // all paired.
  TermLists rest;
  for (int size : {21, 5, 3}) {
    auto& l = rest.emplace_back();
    for (int i = 0; i < size; ++i) l.push_back("q" + std::to_string(next++));
  }
  ASSERT_TRUE(v.replace("full.md", rest));
  ASSERT_EQ(v.pair_count(), kMaxPairs);
  EXPECT_TRUE(v.replace("m.md", {{"p0", "p1"}, {"aa", "bb"}, {"p5"}}));
  EXPECT_FALSE(v.replace("o.md", {{"p0", "aa"}}));
  EXPECT_FALSE(v.replace("o.md", {{"p0", "p1", "p40"}}));
  // A term no list holds yet makes new pairs only beside another term.
  EXPECT_TRUE(v.replace("single.md", {{"p0", "p1"}, {"r0"}}));
  const Counts full = counts(v);
  EXPECT_FALSE(v.replace("o.md", {{"p0"}, {"p1", "r1"}}));
  EXPECT_FALSE(v.replace("o.md", {{"r2", "r2"}}));
  EXPECT_EQ(counts(v), full);
  EXPECT_FALSE(v.contains("o.md"));
}

TEST(Vocab, NearThePairLimitNotesAreRefusedExactlyWhenTheirNewPairsExceedTheRoom) {
  // 806 lists of 32 fresh terms (each term with 31 partners) and 100 pairs
  // of terms (each with one): 124 pairs of room. Then notes mixing terms of
  // one list with strays of others and new terms, or made of terms with one
  // partner, each checked against counting its new pairs one by one.
  Vocab v;
  TermLists base;
  for (int l = 0; l < 806; ++l) {
    auto& list = base.emplace_back();
    for (int i = 0; i < 32; ++i) list.push_back("p" + std::to_string(l * 32 + i));
  }
  for (int l = 0; l < 100; ++l) base.push_back({"s" + std::to_string(2 * l), "s" + std::to_string(2 * l + 1)});
  ASSERT_TRUE(v.replace("base.md", base));
  ASSERT_EQ(v.pair_count(), kMaxPairs - 124);
  std::uint32_t seed = 7;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  auto new_pairs = [&](const TermLists& lists) {
    std::set<std::pair<std::string, std::string>> fresh;
    for (const auto& l : lists) {
      for (std::size_t i = 0; i < l.size(); ++i) {
        for (std::size_t j = i + 1; j < l.size(); ++j) {
          if (v.pair(l[i], l[j]) == 0) fresh.insert(std::minmax(l[i], l[j]));
        }
      }
    }
    return fresh.size();
  };
  int fresh_terms = 0;
  std::size_t accepted = 0;
  std::size_t refused = 0;
  for (int round = 0; round < 800; ++round) {
    TermLists lists;
    const std::size_t count = 1 + next() % 3;
    for (std::size_t l = 0; l < count; ++l) {
      const bool paired_once = next() % 4 == 0;
      const std::uint32_t home = next() % 806;
      std::vector<std::string> list;
      const std::size_t size = paired_once ? 4 + next() % 14 : 2 + next() % 12;
      for (std::size_t k = 0; k < size; ++k) {
        const std::uint32_t pick = next() % 16;
        std::string term = paired_once ? "s" + std::to_string(next() % 200)
                           : pick == 0 ? "p" + std::to_string(next() % (806 * 32))
                           : pick == 1 ? "new" + std::to_string(fresh_terms++)
                                       : "p" + std::to_string(home * 32 + next() % 32);
        if (std::find(list.begin(), list.end(), term) == list.end()) list.push_back(std::move(term));
      }
      lists.push_back(std::move(list));
    }
    const std::uint64_t room = kMaxPairs - v.pair_count();
    const bool fits = new_pairs(lists) <= room;
    const auto before = counts(v);
    const std::string path = "n" + std::to_string(round) + ".md";
    ASSERT_EQ(static_cast<bool>(v.replace(path, lists)), fits) << round;
    if (fits) {
      ++accepted;
    } else {
      ++refused;
      EXPECT_EQ(counts(v), before);
    }
    // Room is given back now and then, so the limit is met many times.
    if (round % 50 == 49) v.remove("n" + std::to_string(round - next() % 50) + ".md");
  }
  EXPECT_GT(accepted, 100u);
  EXPECT_GT(refused, 100u);
}

TEST(Vocab, ExpansionWeights) {
  struct Case {
    std::size_t n, df_q, df_t, c;
    float weight;  // 0: not proposed
  } cases[] = {
      {100, 10, 8, 5, 0.367038f},
      {100, 30, 25, 20, 0},  // in more than a fifth of the lists
      {40, 4, 12, 4, 0.3137f},
      {60, 4, 15, 4, 0},
      {100, 10, 8, 1, 0},  // seen together once
  };
  for (const auto& k : cases) {
    TermLists lists;
    add(lists, k.c, {"qq", "tt"});
    add(lists, k.df_q - k.c, {"qq"});
    add(lists, k.df_t - k.c, {"tt"});
    filler(lists, k.n - lists.size());
    Vocab v;
    ASSERT_TRUE(v.replace("a.md", lists));
    ASSERT_EQ(v.passage_count(), k.n);
    auto e = v.expand(std::vector<std::string>{"qq"}, 6);
    if (k.weight == 0) {
      EXPECT_TRUE(e.empty()) << k.n << " " << k.df_t;
      continue;
    }
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].term, "tt");
    EXPECT_EQ(e[0].source, "qq");
    EXPECT_NEAR(e[0].weight, k.weight, 1e-4);
  }
}

TEST(Vocab, ExpansionOrderLimitsAndSources) {
  // "aa" and "bb" each pair with eight partners equally; "zz" is asked too.
  TermLists lists;
  std::vector<std::string> partners;
  for (char c = 'a'; c < 'a' + 10; ++c) partners.push_back(std::string("x") + c + c);
  for (const auto& p : partners) {
    add(lists, 2, {"aa", p});
    add(lists, 2, {"bb", p});
  }
  filler(lists, 200);
  Vocab v;
  ASSERT_TRUE(v.replace("a.md", lists));
  auto e = v.expand(std::vector<std::string>{"bb", "aa"}, 20);
  ASSERT_EQ(e.size(), 8u);
  for (std::size_t i = 0; i < e.size(); ++i) {
    EXPECT_EQ(e[i].term, partners[i]);  // equal weights: byte order of the term
    EXPECT_EQ(e[i].source, "aa");       // equal weights: the smaller question term
  }
  EXPECT_TRUE(v.expand(std::vector<std::string>{"aa"}, 0).empty());
  EXPECT_TRUE(Vocab().expand(std::vector<std::string>{"aa"}, 6).empty());
  // The question's own terms are never proposed.
  for (auto& x : v.expand(std::vector<std::string>{"aa", "xaa"}, 8)) EXPECT_NE(x.term, "xaa");
}

}  // namespace
// Keys whose home slot in a table of 1024 is `slot` (the table's own mix).
std::vector<std::uint64_t> homing_at(std::size_t slot, std::size_t n) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t key = 1; out.size() < n; ++key) {
    std::uint64_t h = key;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    if ((h & 1023) == slot) out.push_back(key);
  }
  return out;
}

TEST(FlatCounts, ClearingTheKeysHeldEmptiesRunsThatWrapAndMeet) {
  // Runs from the last slots wrap to the first ones and meet the run of
  // slot 0; the keys are cleared in an order that leaves later ones behind
  // a cleared home.
  std::vector<std::uint64_t> keys = homing_at(1022, 3);
  for (auto k : homing_at(1023, 2)) keys.push_back(k);
  for (auto k : homing_at(0, 2)) keys.push_back(k);
  for (auto k : homing_at(500, 1)) keys.push_back(k);
  detail::FlatCounts map;
  for (int round = 0; round < 3; ++round) {
    for (auto k : keys) ++map.at(k);
    ASSERT_EQ(map.size(), keys.size());
    std::vector<std::uint64_t> order(keys.rbegin(), keys.rend());
    std::rotate(order.begin(), order.begin() + round, order.end());
    map.clear(order);
    EXPECT_EQ(map.size(), 0u);
    for (auto k : keys) EXPECT_EQ(map.get(k), 0u) << round;
  }
  ++map.at(keys[0]);
  EXPECT_EQ(map.get(keys[0]), 1u);
  EXPECT_EQ(map.get(keys[1]), 0u);
}

}  // namespace knowledge::vocab
