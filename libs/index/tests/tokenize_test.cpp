#include <gtest/gtest.h>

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

// ASCII letters and digits are taken in blocks of eight bytes: words of
// every length across the blocks, starting anywhere in one, with a capital
// at the block edges, ended by each neighbour of the letter and digit
// ranges, by bytes from 0x7F on, or continued by a letter that is not ASCII.
TEST(Tokenize, AsciiWordsAcrossBlocks) {
  const std::vector<std::string_view> ends = {"", " ", "@", "[", "`", "{", "/", ":", "\x7f", "\xff", "\xc3\xa9"};
  for (std::size_t lead = 0; lead < 8; ++lead) {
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

}  // namespace
