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
  // several text segments) in different orders; half the terms are too long
  // for a table slot to hold.
  Lexicon lex;
  constexpr int kTerms = 20000;
  auto name = [](int k) { return (k % 2 == 0 ? "term" : "a-longer-term") + std::to_string(k); };
  std::vector<std::vector<TermId>> got(4, std::vector<TermId>(kTerms));
  {
    std::vector<std::jthread> pool;
    for (int t = 0; t < 4; ++t) {
      pool.emplace_back([&, t] {
        std::vector<std::string> batch;
        for (int i = 0; i < kTerms; ++i) {
          const int k = t % 2 == 0 ? i : kTerms - 1 - i;
          if (t < 2) {
            got[t][k] = lex.intern(name(k));
          } else {
            batch.push_back(name(k));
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
    EXPECT_EQ(lex.text(got[0][k]), name(k));
    EXPECT_EQ(lex.find(name(k)), got[0][k]);
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kTerms));
  EXPECT_EQ(*seen.rbegin(), static_cast<TermId>(kTerms - 1));
  EXPECT_FALSE(lex.find("term-1").has_value());
  EXPECT_EQ(lex.text(kTerms), "");
}

TEST(Lexicon, TermsThatShareBytesOrDifferOnlyInLengthAreDistinct) {
  // Short and long terms are matched differently: around the switch, with
  // trailing zero bytes and common prefixes, each text keeps its own id.
  using namespace std::string_literals;
  const std::vector<std::string> texts = {
      ""s,         "\0"s,          "\0\0"s,          "a"s,           "a\0"s,           "abcdefgh"s,
      "abcdefghi"s, "abcdefghij"s, "abcdefghijk"s, "abcdefghijk\0"s, "abcdefghijkl"s, "abcdefghijklm"s,
      "abcdefghijkm"s, std::string(300, 'z'), std::string(301, 'z')};
  Lexicon lex;
  std::vector<TermId> ids;
  for (const auto& t : texts) ids.push_back(lex.intern(t));
  ASSERT_EQ(lex.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(ids[i], i) << i;
    EXPECT_EQ(lex.intern(texts[i]), ids[i]) << i;
    EXPECT_EQ(lex.find(texts[i]), ids[i]) << i;
    EXPECT_EQ(lex.text(ids[i]), texts[i]) << i;
  }
  EXPECT_FALSE(lex.find("abcdefghijkn").has_value());
  EXPECT_FALSE(lex.find("\0\0\0"s).has_value());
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
