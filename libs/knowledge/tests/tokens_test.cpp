#include "knowledge/tokens.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace knowledge::tokens {
namespace {

TEST(Stem, WorkedWords) {
  const std::pair<const char*, const char*> cases[] = {
      {"studies", "study"}, {"heroes", "hero"},   {"classes", "class"}, {"sses", "ss"},
      {"running", "run"},   {"falling", "fall"},  {"buzzing", "buzz"},  {"seeing", "se"},
      {"sing", "sing"},     {"stopped", "stop"},  {"bed", "bed"},       {"quickly", "quick"},
      {"oddly", "od"},      {"notes", "note"},    {"status", "status"}, {"analysis", "analysis"},
      {"glass", "glass"},   {"flies", "flie"},    {"theses", "these"},  {"", ""},
  };
  for (auto [word, term] : cases) EXPECT_EQ(stem(word), term) << word;
}

TEST(Stem, CountsCharactersNotBytes) {
  // Two characters before "ing" (four bytes): too short for the rule.
  EXPECT_EQ(stem("\xc3\xa9\xc3\xa9ing"), "\xc3\xa9\xc3\xa9ing");
  // Three characters: the rule applies and a doubled non-ASCII letter is undoubled.
  EXPECT_EQ(stem("a\xc3\xa9\xc3\xa9ing"), "a\xc3\xa9");
}

TEST(Tokenize, KeepsRangesOfWordsAsWritten) {
  // One-letter pieces around the apostrophe are too short; "longer" stays.
  auto t = tokenize("I'm a longer");
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0], (Token{"longer", 6, 12}));

  // Upper case outside ASCII: one word, lower-cased, range over the bytes as written.
  auto g = tokenize("\xce\x9f\xce\x94\xce\x9f\xce\xa3");
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].term, "\xce\xbf\xce\xb4\xce\xbf\xcf\x82");  // final sigma
  EXPECT_EQ(g[0].start, 0u);
  EXPECT_EQ(g[0].end, 8u);
}

TEST(Tokenize, Boundaries) {
  const std::string w64(64, 'x'), w65(65, 'x');
  struct Case {
    std::string text;
    std::vector<std::string> terms;
  } cases[] = {
      {w64, {w64}},
      {w65, {}},
      {"in 2024 a 7", {"2024"}},
      {"snake_case hyphen-ated x_y", {"snake", "case", "hyphen", "ated"}},
      {"THE The the Theses", {"these"}},
      {"", {}},
      {"doesn't you'll", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (auto& t : tokenize(c.text)) got.push_back(t.term);
    EXPECT_EQ(got, c.terms) << c.text;
  }
}

TEST(Tokenize, StopWordsAreDroppedAndNearMissesKept) {
  const std::string all =
      "the and for are but not you all any can had her was one our out has have his how its may who did get she "
      "him too use that this with from they will would there their what about which when were been than then them "
      "these those into some such your also does doesn don isn aren wasn didn ll ve is it of to in on at as be by "
      "or an if so we do my me no up he am us THE Would";
  EXPECT_TRUE(tokenize(all).empty());
  std::vector<std::string> got;
  for (auto& t : tokenize("thee th abouts wer hers ame usa")) got.push_back(t.term);
  EXPECT_EQ(got, (std::vector<std::string>{"thee", "th", "about", "wer", "her", "ame", "usa"}));
}

TEST(Tokenize, BytesThatAreNotUtf8SeparateWords) {
  auto t = tokenize("ab\xff\xfe" "cd");
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].term, "ab");
  EXPECT_EQ(t[1].term, "cd");
}

// The words as the rules state them, one character at a time.
std::vector<std::pair<std::size_t, std::size_t>> plain_words(const std::string& text) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::size_t start = 0, chars = 0;
  bool in_word = false;
  for (std::size_t i = 0; i <= text.size();) {
    bool word_char = false;
    std::size_t len = 1;
    if (i < text.size()) {
      const auto d = text::decode_at(text, i);
      word_char = d.len > 0 && text::is_alphanumeric(d.cp);
      len = d.len > 0 ? d.len : 1;
    }
    if (word_char) {
      if (!in_word) start = i, chars = 0;
      in_word = true;
      ++chars;
    } else if (in_word) {
      if (chars >= kShortestToken && chars <= kLongestToken) out.emplace_back(start, i);
      in_word = false;
    }
    i += len;
  }
  return out;
}

struct Word {
  std::size_t start = 0;
  std::size_t end = 0;
  bool ascii = true;
  friend bool operator==(const Word&, const Word&) = default;
};

// Every word as `next` finds it, and as the byte-wise walk finds it.
std::pair<std::vector<Word>, std::vector<Word>> both_walks(const std::string& text) {
  std::pair<std::vector<Word>, std::vector<Word>> out;
  WordScanner fast(text);
  while (fast.next()) out.first.push_back({fast.start(), fast.end(), fast.ascii()});
  WordScanner slow(text);
  while (slow.next_bytewise()) out.second.push_back({slow.start(), slow.end(), slow.ascii()});
  return out;
}

std::vector<std::pair<std::size_t, std::size_t>> ranges(const std::vector<Word>& words) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (const auto& w : words) out.emplace_back(w.start, w.end);
  return out;
}

bool all_ascii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

// A small generator of repeatable numbers.
struct Random {
  std::uint64_t seed;
  std::size_t operator()() {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>(seed >> 33);
  }
};

TEST(Tokenize, WordsAreThoseOfThePlainRulesOnRandomText) {
  // Letters, digits and separators of ASCII, letters and marks beyond it,
  // bytes that are not UTF-8, and runs long enough to pass 64 characters;
  // both walks, every 64-byte stretch starting anywhere.
  const std::string pieces[] = {"a",        "Z",        "7",        " ",        "-",           "_",
                                "\n",       "\xc3\xa9", "\xce\xa3", "\xe2\x82\xac", "\xe4\xb8\xad", "\xf0\x9f\x8c\xb1",
                                "\xf0\x90\x90\x80", "\xff", "\xc3",    "\xcc\x81", "Word",        "abcdefghij"};
  Random next{12345};
  for (int round = 0; round < 600; ++round) {
    std::string text;
    const std::size_t length = next() % 400;
    for (std::size_t i = 0; i < length; ++i) {
      // Long stretches of one kind now and then.
      const auto& piece = pieces[next() % std::size(pieces)];
      const std::size_t repeat = next() % 8 == 0 ? next() % 70 : 1;
      for (std::size_t r = 0; r < repeat; ++r) text += piece;
    }
    const auto [fast, slow] = both_walks(text);
    ASSERT_EQ(ranges(slow), plain_words(text)) << round;
    ASSERT_EQ(fast, slow) << round;
    for (const auto& w : fast) ASSERT_EQ(w.ascii, all_ascii(text.substr(w.start, w.end - w.start))) << round;
  }
}

TEST(Tokenize, BothWalksAgreeOnProse) {
  // Note-like text: mostly ASCII words of 1 to 14 letters between spaces
  // and punctuation, a word beyond ASCII now and then, words of 60 to 70
  // letters, lines and headings; long enough to be read in many stretches.
  const std::string separators[] = {" ", " ", " ", ", ", ". ", "\n", "\n\n## ", " [[", "]] ", "-", "'"};
  const std::string accented[] = {"caf\xc3\xa9", "\xc3\x89" "cole", "na\xc3\xafve", "\xce\xa3\xce\xbf\xcf\x86"};
  Random next{99};
  for (int round = 0; round < 40; ++round) {
    std::string text;
    while (text.size() < 20000) {
      const std::size_t kind = next() % 100;
      if (kind < 3) {
        text += accented[next() % std::size(accented)];
      } else {
        const std::size_t letters = kind < 5 ? 60 + next() % 11 : 1 + next() % 14;
        for (std::size_t i = 0; i < letters; ++i) text += static_cast<char>((next() % 3 == 0 ? 'A' : 'a') + next() % 26);
      }
      text += separators[next() % std::size(separators)];
    }
    const auto [fast, slow] = both_walks(text);
    ASSERT_EQ(ranges(slow), plain_words(text)) << round;
    ASSERT_EQ(fast, slow) << round;
  }
}

TEST(QueryTerms, DistinctInOrderAtMost64) {
  EXPECT_EQ(query_terms("notes Notes running note"), (std::vector<std::string>{"note", "run"}));
  EXPECT_TRUE(query_terms("the a of I").empty());
  std::string many;
  for (int i = 0; i < 100; ++i) many += "w" + std::to_string(i + 100) + " ";
  auto q = query_terms(many);
  ASSERT_EQ(q.size(), 64u);
  EXPECT_EQ(q.front(), "w100");
  EXPECT_EQ(q.back(), "w163");
}

}  // namespace
}  // namespace knowledge::tokens
