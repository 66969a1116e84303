#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "regex/regex.hpp"

namespace {

using regex::ByteRange;
using regex::Error;
using regex::Regex;
using Ranges = std::vector<ByteRange>;

struct Case {
  std::string_view pattern;
  std::string_view text;
  Ranges want;
  bool ignore_case = false;
  std::size_t limit = 50;
};

void check(const Case& c) {
  auto re = Regex::compile(c.pattern, c.ignore_case);
  ASSERT_TRUE(re) << c.pattern << ": " << re.error().message();
  auto got = re->ranges(c.text, c.limit);
  ASSERT_TRUE(got) << c.pattern;
  EXPECT_EQ(*got, c.want) << "pattern " << c.pattern << " text " << c.text << (c.ignore_case ? " (ignore case)" : "");
}

TEST(Match, LeftmostFirstGreedyAndLazy) {
  const Case cases[] = {
      {"a", "banana", {{1, 2}, {3, 4}, {5, 6}}},
      {"a", "banana", {{1, 2}, {3, 4}}, false, 2},
      {"a", "banana", {}, false, 0},
      {"x|xy", "xy", {{0, 1}}},
      {"xy|x", "xy", {{0, 2}}},
      {"a+", "aaa", {{0, 3}}},
      {"a+?", "aaa", {{0, 1}, {1, 2}, {2, 3}}},
      {"<.+>", "<a><b>", {{0, 6}}},
      {"<.+?>", "<a><b>", {{0, 3}, {3, 6}}},
      {"a{2}", "aaaaa", {{0, 2}, {2, 4}}},
      {"a{2,3}", "aaaaa", {{0, 3}, {3, 5}}},
      {"a{2,3}?", "aaaaa", {{0, 2}, {2, 4}}},
      {"a{2,}", "aaaaa", {{0, 5}}},
      {"(?:ab){2}", "abababab", {{0, 4}, {4, 8}}},
      {"(?:a|ab)(?:c|bcd)", "abcd", {{0, 4}}},
      {"a.*b", "axbyb", {{0, 5}}},
      {"a.*?b", "axbyb", {{0, 3}}},
      {"colou?r", "color colour", {{0, 5}, {6, 12}}},
  };
  for (const Case& c : cases) check(c);
}

TEST(Match, EmptyMatchesAreNotReported) {
  const Case cases[] = {
      {"a*", "baaa", {{1, 4}}},
      {"a*?", "aaa", {}},
      {"", "abc", {}},
      {"a?", "bab", {{1, 2}}},
      {"(?:)", "abc", {}},
      {"x*", "éx", {{2, 3}}},  // the start after an empty match skips the rest of the character
      {"^$", "\n\n", {}},
      {"\\b", "a b", {}},
      {"a|", "ba", {{1, 2}}},
      {"|a", "aaa", {}},  // the empty branch wins everywhere
  };
  for (const Case& c : cases) check(c);
}

TEST(Match, AnchorsAreLineAnchors) {
  const Case cases[] = {
      {"^b", "a\nb", {{2, 3}}},
      {"a$", "a\nb", {{0, 1}}},
      {"a.b", "a\nb", {}},
      {"a.b", "a\rb", {{0, 3}}},
      {"c$", "c\r\nd", {}},
      {"^\\w+$", "ab\ncd\n\nef", {{0, 2}, {3, 5}, {7, 9}}},
      {"^a", "aa", {{0, 1}}},
      {"a$", "aa", {{1, 2}}},
      {"$\\n^", "a\nb", {{1, 2}}},
  };
  for (const Case& c : cases) check(c);
}

TEST(Match, WordBoundaries) {
  const Case cases[] = {
      {"\\bcat\\b", "a cat.", {{2, 5}}},
      {"\\bcat\\b", "concat", {}},
      {"\\bcat\\b", "cat_name", {}},
      {"\\bcat\\b", "cat", {{0, 3}}},
      {"\\Bb\\B", "abc b", {{1, 2}}},
      {"\\bcafé\\b", "le café.", {{3, 8}}},
      {"\\bé", "fé é", {{4, 6}}},
      {"\\b٣", "x٣ ٣", {{4, 6}}},  // Arabic-Indic digits are word characters
      {"\\bta\\w+ri\\b", "tamori tari ta_ri atari tarix", {{0, 6}, {12, 17}}},
  };
  for (const Case& c : cases) check(c);
}

TEST(Match, ClassesAndNamedItems) {
  const Case cases[] = {
      {"[a-c]+", "xabcabx", {{1, 6}}},
      {"[^a-c]+", "abxyzc", {{2, 5}}},
      {"[^a]", "aéa", {{1, 3}}},
      {"[^\\n]+", "ab\ncd", {{0, 2}, {3, 5}}},
      {"[\\d_]+", "a1_2b", {{1, 4}}},
      {"[^\\d]", "1x2", {{1, 2}}},
      {"[\\D\\d]+", "x\n1", {{0, 3}}},
      {"[α-ω]+", "abγδε", {{2, 8}}},
      {"\\d", "\u0663", {}},
      {"\\w", "\u0663", {{0, 2}}},
      {"\\w+", "snake_case e-mail", {{0, 10}, {11, 12}, {13, 17}}},
      {"\\W+", "a, b", {{1, 3}}},
      {"\\s", "a\u3000b", {{1, 4}}},
      {"\\s+", "a \t\r\n\v\f\u00a0\u2028b", {{1, 12}}},
      {"\\S+", "ab cd", {{0, 2}, {3, 5}}},
      {"é", "é", {{0, 2}}},
      {"\\.", "a.b", {{1, 2}}},
      {"\\x41", "x41A", {{0, 3}}},
      {"\\1", "a1", {{1, 2}}},
  };
  for (const Case& c : cases) check(c);
}

TEST(Match, IgnoreCase) {
  const Case cases[] = {
      {"ABC", "xabc", {{1, 4}}, true},
      {"ABC", "xabc", {}, false},
      {"[a-z]", "Q", {{0, 1}}, true},
      {"[a-z]", "Q", {}, false},
      {"meeting", "Meeting MEETING meetinG", {{0, 7}, {8, 15}, {16, 23}}, true},
      {"É", "é", {{0, 2}}, true},
      {"é", "É", {{0, 2}}, true},
      // Lower-case mappings must agree: the final sigma maps to itself.
      {"Σ", "σςΣ", {{0, 2}, {4, 6}}, true},
      {"ß", "\u1E9E", {{0, 3}}, true},
      // The Kelvin sign lower-cases to k.
      {"k", "\u212A", {{0, 3}}, true},
      {"KELVIN", "\u212Aelvin", {{0, 8}}, true},
      {"\u212A", "kK", {{0, 1}, {1, 2}}, true},
      // İ lower-cases to two characters; a single i is not the same.
      {"\u0130", "i\u0130", {{1, 3}}, true},
      // Ranges also accept a character whose upper- or lower-case mapping falls inside.
      {"[A-Z]", "ß", {{0, 2}}, true},
      {"[A-Z]", "\u017F", {{0, 2}}, true},
      {"[a-z]", "\u017F", {}, true},
      {"[a-z]", "\u212A", {{0, 3}}, true},
      {"[^a-z]", "Q", {}, true},
      // Named items ignore the flag.
      {"\\d", "٣", {}, true},
      {"\\bT\\w+I\\b", "tamori Tari", {{0, 6}, {7, 11}}, true},
  };
  for (const Case& c : cases) check(c);
}

TEST(Match, CapturingGroups) {
  using Groups = std::vector<std::optional<std::pair<std::size_t, std::size_t>>>;
  struct GroupCase {
    std::string_view pattern;
    std::string_view text;
    std::size_t start, end;
    Groups groups;
  };
  const GroupCase cases[] = {
      {"(a)(?:b)(c)", "abc", 0, 3, {{{0, 1}}, {{2, 3}}}},
      {"(a)|(b)", "b", 0, 1, {std::nullopt, {{0, 1}}}},
      {"(a)*", "aa", 0, 2, {{{1, 2}}}},
      // A group set on a branch that failed is put back.
      {"(a)b|ac", "ac", 0, 2, {std::nullopt}},
      {"((a)|b)+", "ab", 0, 2, {{{1, 2}}, {{0, 1}}}},
      {"x(y?)z", "xz", 0, 2, {{{1, 1}}}},
  };
  for (const GroupCase& c : cases) {
    auto re = Regex::compile(c.pattern, false);
    ASSERT_TRUE(re) << c.pattern;
    auto got = re->find_all(c.text, 10);
    ASSERT_TRUE(got) << c.pattern;
    ASSERT_EQ(got->size(), 1u) << c.pattern;
    EXPECT_EQ((*got)[0].start, c.start) << c.pattern;
    EXPECT_EQ((*got)[0].end, c.end) << c.pattern;
    EXPECT_EQ((*got)[0].groups, c.groups) << c.pattern;
  }
}

TEST(Match, VisitedSetBoundsPathologicalPatterns) {
  const std::string text(20000, 'a');
  for (std::string_view pattern : {"(a*)*b", "(?:a|a)*c", "(?:a*)*$x", "(?:(?:a?){20}){20}b", "(a|aa)+$"}) {
    auto re = Regex::compile(pattern, false);
    ASSERT_TRUE(re) << pattern;
    auto got = re->ranges(text, 50);
    ASSERT_TRUE(got) << pattern;
    if (pattern == "(a|aa)+$")
      EXPECT_EQ(*got, (Ranges{{0, 20000}}));
    else
      EXPECT_TRUE(got->empty()) << pattern;
  }
}

TEST(Match, MemoryBoundOnTextLength) {
  const std::string big(10u << 20, 'a');
  auto small = Regex::compile("b{22}", false);  // 25 instructions
  ASSERT_TRUE(small);
  ASSERT_EQ(small->program().size(), 25u);
  EXPECT_TRUE(small->ranges(big, 50));
  auto large = Regex::compile("b{27}", false);  // 30 instructions
  ASSERT_TRUE(large);
  ASSERT_EQ(large->program().size(), 30u);
  EXPECT_EQ(large->ranges(big, 50).error(), Error::too_large());
  EXPECT_EQ(large->find_all(big, 50).error(), Error::too_large());
  // The bound is tested before the limit.
  EXPECT_EQ(large->ranges(big, 0).error(), Error::too_large());

  // Exactly at the bound: (length + 1) x program length = 2^28 passes, one more byte fails.
  auto wide = Regex::compile("(?:a{200}){15}", false);
  ASSERT_TRUE(wide);
  const std::size_t plen = wide->program().size();
  const std::size_t max_len = regex::kMaxVisitedBits / plen - 1;
  const std::string at(max_len, 'a');
  auto fits = wide->ranges(at, 50);
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->size(), std::min<std::size_t>(50, max_len / 3000));
  EXPECT_EQ(wide->ranges(at + "a", 50).error(), Error::too_large());
}

TEST(Match, PendingBacktrackingJobsAreBounded) {
  // Every lazy x?? leaves a pending job per character: about a thousand per
  // byte of text, far past what any ordinary pattern needs.
  auto hostile = Regex::compile("(?:(?:(?:x?\?){199}){5}a)*b", false);
  ASSERT_TRUE(hostile);
  const std::string text(regex::kMaxVisitedBits / hostile->program().size() - 1, 'a');
  EXPECT_EQ(hostile->ranges(text, 50).error(), Error::too_large());
  EXPECT_EQ(hostile->find_all(text, 50).error(), Error::too_large());
  // A short text with the same pattern is searched.
  EXPECT_EQ(*hostile->ranges("aaab", 50), (Ranges{{0, 4}}));

  // A loop over a long line keeps one pending job per character, well within the bound.
  auto loop = Regex::compile("(?:a|b|c|\\w)+", false);
  ASSERT_TRUE(loop);
  const std::string line(1u << 20, 'e');
  EXPECT_EQ(*loop->ranges(line, 50), (Ranges{{0, 1u << 20}}));
}

TEST(Match, RepeatedCallsReuseNothingStale) {
  // A match leaves visited state behind only if clearing misses a word;
  // a second, different text must not see it.
  auto re = Regex::compile("\\w+@\\w+", true);
  ASSERT_TRUE(re);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(*re->ranges("mail a@b or cc@dd", 50), (Ranges{{5, 8}, {12, 17}}));
    EXPECT_EQ(*re->ranges("x@y", 50), (Ranges{{0, 3}}));
    EXPECT_EQ(*re->ranges("", 50), Ranges{});
  }
}

TEST(Match, InvalidUtf8TextDoesNotCrash) {
  auto re = Regex::compile("[^a]\\b.", true);
  ASSERT_TRUE(re);
  const std::string_view text("\xff\x80\xc3 \xe2\x82", 6);
  EXPECT_TRUE(re->ranges(text, 50));
  EXPECT_TRUE(re->find_all(text, 50));
}

}  // namespace
