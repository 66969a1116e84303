#include "knowledge/lexicon.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "knowledge/analysis.hpp"
#include "knowledge/index.hpp"

namespace knowledge {
namespace {

TEST(Lexicon, ThreadsInterningAtOnceGetOneDenseIdPerText) {
  // Four threads intern overlapping sets (enough to grow every shard and
  // several text segments) in different orders.
  Lexicon lex;
  constexpr int kTerms = 20000;
  std::vector<std::vector<TermId>> got(4, std::vector<TermId>(kTerms));
  {
    std::vector<std::jthread> pool;
    for (int t = 0; t < 4; ++t) {
      pool.emplace_back([&, t] {
        std::vector<std::string> batch;
        for (int i = 0; i < kTerms; ++i) {
          const int k = t % 2 == 0 ? i : kTerms - 1 - i;
          if (t < 2) {
            got[t][k] = lex.intern("term" + std::to_string(k));
          } else {
            batch.push_back("term" + std::to_string(k));
          }
        }
        if (t >= 2) {
          std::vector<TermId> ids(batch.size());
          lex.intern_all(batch, ids);
          for (int i = 0; i < kTerms; ++i) got[t][t % 2 == 0 ? i : kTerms - 1 - i] = ids[i];
        }
      });
    }
  }
  ASSERT_EQ(lex.size(), static_cast<std::size_t>(kTerms));
  std::set<TermId> seen;
  for (int k = 0; k < kTerms; ++k) {
    for (int t = 1; t < 4; ++t) ASSERT_EQ(got[t][k], got[0][k]) << k;
    seen.insert(got[0][k]);
    EXPECT_EQ(lex.text(got[0][k]), "term" + std::to_string(k));
    EXPECT_EQ(lex.find("term" + std::to_string(k)), got[0][k]);
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kTerms));
  EXPECT_EQ(*seen.rbegin(), static_cast<TermId>(kTerms - 1));
  EXPECT_FALSE(lex.find("term-1").has_value());
  EXPECT_EQ(lex.text(kTerms), "");
}

TEST(Lexicon, AnalysesInternedElsewhereAreTakenByTheirTexts) {
  // A note interned in another lexicon is looked up again, not trusted by id.
  auto mine = std::make_shared<Lexicon>();
  auto other = std::make_shared<Lexicon>();
  (void)other->intern("zzz");
  (void)other->intern("yyy");
  index::Index idx(mine);
  auto note = analysis::analyse("apple banana", other);
  ASSERT_TRUE(note);
  ASSERT_TRUE(idx.update("a.md", *note));
  EXPECT_EQ(idx.df("apple"), 1u);
  EXPECT_EQ(idx.df("zzz"), 0u);
  EXPECT_EQ(idx.search_weighted(std::vector<index::WeightedTerm>{{"banana", 1.0f}}, 5)->size(), 1u);
}

}  // namespace
}  // namespace knowledge
