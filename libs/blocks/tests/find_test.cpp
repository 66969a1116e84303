/*
 * Pins the byte ranges find_all returns for case folding, whole-word search and the match limit.
 */
#include <gtest/gtest.h>

#include <string>

#include "blocks/find.hpp"

namespace {

using blocks::Range;
using blocks::find::find_all;

}  // namespace

TEST(FindAll, Table) {
  struct Case {
    std::string text, needle;
    bool match_case, whole_word;
    std::vector<Range> want;
  };
  // Offsets count bytes, so "café" spans 0..5. Matches do not overlap: "aa" in "aaaa" is found at
  // 0 and 2, not at 1. For whole words, underscores, digits and accented letters count as part of
  // the word, while parentheses do not.
  const std::vector<Case> cases = {
      {"", "a", false, false, {}},
      {"abc", "", false, false, {}},
      {"aaaa", "aa", true, false, {{0, 2}, {2, 4}}},
      {"aaaa", "aa", false, false, {{0, 2}, {2, 4}}},
      {"Word word WORD", "WORD", false, false, {{0, 4}, {5, 9}, {10, 14}}},
      {"Word word WORD", "WORD", true, false, {{10, 14}}},
      {"café CAFÉ", "CAFÉ", false, false, {{0, 5}, {6, 11}}},
      // The capital I with dot above lower-cases to i and a combining dot:
      // a search for i covers the whole character.
      {"xİx", "i", false, false, {{1, 3}}},
      {"İ", "i̇", false, false, {{0, 2}}},
      {"cat concat cat_ cat1 (cat) cat", "cat", false, true, {{0, 3}, {22, 25}, {27, 30}}},
      {"écat", "cat", true, true, {}},
      {"é", "e", false, false, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_all(c.text, c.needle, c.match_case, c.whole_word), c.want) << c.text << " / " << c.needle;
  }
}

TEST(FindAll, StopsAtTheCap) {
  std::string text(30000, 'a');
  for (bool match_case : {true, false}) {
    auto got = find_all(text, "a", match_case, false);
    // Must hold before back() is called, which is undefined on an empty vector. One-byte matches
    // from offset 0 put the ten-thousandth at 9999..10000.
    ASSERT_EQ(got.size(), blocks::find::kMaxMatches);
    EXPECT_EQ(got.back(), (Range{9999, 10000}));
  }
}
