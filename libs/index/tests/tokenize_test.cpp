#include <gtest/gtest.h>

#include <random>

#include "index/search/tokenize.hpp"

namespace {

using vt::index::search::tokenize::Token;
using vt::index::search::tokenize::tokens;

std::vector<std::string> texts(std::string_view s) {
  std::vector<std::string> out;
  for (const Token& t : tokens(s)) out.push_back(t.text);
  return out;
}

TEST(Tokenize, WordsAndRanges) {
  EXPECT_EQ(tokens("Hello, World!"), (std::vector<Token>{{"hello", 0, 5}, {"world", 7, 12}}));
  EXPECT_EQ(texts("snake_case e-mail don't 3.14"),
            (std::vector<std::string>{"snake", "case", "e", "mail", "don", "t", "3", "14"}));
  EXPECT_TRUE(tokens("").empty());
  EXPECT_TRUE(tokens("!?.,;  --").empty());
}

TEST(Tokenize, StandaloneScriptsAndRuns) {
  EXPECT_EQ(tokens("東京abc"), (std::vector<Token>{{"東", 0, 3}, {"京", 3, 6}, {"abc", 6, 9}}));
  EXPECT_EQ(texts("abc漢字def"), (std::vector<std::string>{"abc", "漢", "字", "def"}));
  EXPECT_EQ(texts("ひらがな"), (std::vector<std::string>{"ひ", "ら", "が", "な"}));
  EXPECT_EQ(texts("한국어 텍스트"), (std::vector<std::string>{"한국어", "텍스트"}));
}

TEST(Tokenize, LengthLimitDropsWholeRun) {
  std::string r64(64, 'a'), r65(65, 'b');
  EXPECT_EQ(texts(r64), (std::vector<std::string>{r64}));
  EXPECT_EQ(texts("x " + r65 + " y"), (std::vector<std::string>{"x", "y"}));
  // Characters are counted before lower-casing: 64 capital I with dot
  // above lower to 128 characters and still form one token.
  std::string dotted;
  for (int i = 0; i < 64; ++i) dotted += "\u0130";
  ASSERT_EQ(tokens(dotted).size(), 1u);
  EXPECT_EQ(tokens(dotted)[0].text.size(), 64u * 3);
}

TEST(Tokenize, LowerCasingPerCharacter) {
  EXPECT_EQ(tokens("ÀÉÎ"), (std::vector<Token>{{"àéî", 0, 6}}));
  auto t = tokens("\u0130stanbul");
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].text, "i\u0307stanbul");
  EXPECT_EQ(t[0].end, 9u);
  EXPECT_EQ(texts("ΟΔΟΣ"), (std::vector<std::string>{"οδοσ"}));
}

TEST(Tokenize, BytesThatAreNotUtf8SeparateWords) {
  EXPECT_EQ(texts(std::string("ab\xff" "cd\xc3")), (std::vector<std::string>{"ab", "cd"}));
}

TEST(Tokenize, PushRefusesEmptyAndLongRanges) {
  std::vector<Token> out;
  vt::index::search::tokenize::push(out, "abc", 1, 1);
  vt::index::search::tokenize::push(out, std::string(65, 'a'), 0, 65);
  EXPECT_TRUE(out.empty());
  vt::index::search::tokenize::push(out, "xAbc", 1, 4);
  EXPECT_EQ(out, (std::vector<Token>{{"abc", 1, 4}}));
}

// ASCII letters and digits are taken in blocks of eight bytes and windows
// of 64: words of every length across both, starting anywhere in a block
// and near a window's end, with a capital
// at the block edges, ended by each neighbour of the letter and digit
// ranges, by bytes from 0x7F on, or continued by a letter that is not ASCII.
TEST(Tokenize, AsciiWordsAcrossBlocks) {
  const std::vector<std::string_view> ends = {"", " ", "@", "[", "`", "{", "/", ":", "\x7f", "\xff", "\xc3\xa9"};
  for (std::size_t lead : {0, 1, 2, 3, 4, 5, 6, 7, 57, 58, 59, 60, 61, 62, 63, 64}) {
    for (std::size_t len = 1; len <= 70; ++len) {
      for (std::size_t capital : {len, std::size_t{0}, std::size_t{6}, std::size_t{7}, std::size_t{8}, std::size_t{16}, len - 1}) {
        std::string word;  // digits at every sixth place, letters elsewhere
        for (std::size_t k = 0; k < len; ++k)
          word += static_cast<char>(k % 6 == 5 ? '0' + k % 10 : "zaybxm"[k % 6]);
        std::string lower = word;
        if (capital < len && word[capital] >= 'a') word[capital] = static_cast<char>(word[capital] - 'a' + 'A');
        for (std::string_view end : ends) {
          const std::string text = std::string(lead, ' ') + word + std::string(end) + " tail";
          std::vector<Token> want;
          if (end == "\xc3\xa9") {
            if (len + 1 <= 64) want.push_back({lower + "\xc3\xa9", lead, lead + len + 2});
          } else if (len <= 64) {
            want.push_back({lower, lead, lead + len});
          }
          const std::size_t tail = lead + len + end.size() + 1;
          want.push_back({"tail", tail, tail + 4});
          ASSERT_EQ(tokens(text), want) << text;
        }
      }
    }
  }
}

// The tokenizer's result character by character, from the character
// classes alone: none of the ASCII shortcuts.
std::vector<Token> one_character_at_a_time(std::string_view s) {
  namespace d = vt::index::search::tokenize::detail;
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::vector<Token> out;
  std::size_t start = none, chars = 0;
  std::string text;
  auto close = [&](std::size_t at) {
    if (start != none && chars <= vt::index::search::tokenize::MAX_TOKEN_CHARS) out.push_back({text, start, at});
    start = none;
  };
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const d::Step st = b < 0x80 ? d::Step{static_cast<char32_t>(b), 1} : d::step(s, i);
    const d::Class c = d::classify(st.cp);
    if (c == d::NonWord) {
      close(i);
    } else if (c == d::Standalone) {
      close(i);
      std::string one;
      d::append_lower(one, st.cp);
      out.push_back({one, i, i + st.len});
    } else {
      if (start == none) {
        start = i;
        chars = 0;
        text.clear();
      }
      if (++chars <= vt::index::search::tokenize::MAX_TOKEN_CHARS) d::append_lower(text, st.cp);
    }
    i += st.len;
  }
  close(s.size());
  return out;
}

// Random texts of ASCII words (capitals included), punctuation, letters
// and marks that are not ASCII, standalone characters, bytes that are not
// UTF-8 and runs about the length limit, of every length across the
// tokenizer's windows of 64 bytes.
TEST(Tokenize, AgreesWithOneCharacterAtATime) {
  const std::vector<std::string> pieces = {
      "a", "Z", "q", "7", "0", "word", "Word", "WORD", "x9", " ", "  ", "\n", ".", ",", "-", "_", "@", "[", "`", "{",
      "\x7f", "\xc3\xa9", "\xc3\x89", "\xc4\xb0", "\xce\xa3", "\xe6\xbc\xa2", "\xe3\x81\xb2", "\xe2\x80\x94",
      "\xcc\x81", "\xff", "\xc3", "\x80", "\xf0\x9f\x98\x80", std::string(60, 'k'), std::string(63, 'K'),
      std::string(64, 'm'), std::string(65, 'n')};
  std::mt19937 rng(20261227);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    const std::size_t target = rng() % 300;
    while (text.size() < target) text += pieces[rng() % pieces.size()];
    ASSERT_EQ(tokens(text), one_character_at_a_time(text)) << testing::PrintToString(text);
  }
}

}  // namespace
