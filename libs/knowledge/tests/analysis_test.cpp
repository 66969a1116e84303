#include "knowledge/analysis.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "knowledge/tokens.hpp"

namespace knowledge::analysis {
namespace {

// Each term of the note with its count over all passages.
std::map<std::string, std::uint32_t> counted(const NoteTerms& note) {
  std::map<std::string, std::uint32_t> out;
  for (const auto& p : note.passages) {
    for (auto [local, tf] : note.terms_of(p)) out[std::string(note.lexicon->text(note.ids[local]))] += tf;
  }
  return out;
}

std::map<std::string, std::uint32_t> tokenized(const std::string& text) {
  std::map<std::string, std::uint32_t> out;
  for (const auto& t : tokens::tokenize(text)) ++out[t.term];
  return out;
}

TEST(Analysis, TermsAreTheTokenizersWhateverWasAnalysedBefore) {
  // A thread remembers what each word as written gave: words sharing their
  // first eight bytes, eight bytes long and longer, in other cases, stop
  // words and words beyond ASCII, in two lexicons in turn, still give each
  // note exactly its own terms.
  const std::vector<std::string> texts = {
      "abcdefgh abcdefghij abcdefghik Abcdefgh ABCDEFGHIJ the The THE",
      "internationalisation internationally international intern interns",
      "\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1 \xce\xa9\xce\x9c\xce\x88\xce\x93\xce\x91 studies studying studied abcdefgh",
      "abcdefghij abcdefgh abcdefghik 12345678 123456789 12345678",
      // Sharing twelve bytes and more, and words that end the text.
      "abcdefghijkl abcdefghijkm abcdefghijklm abcdefghijkln abcdefghijklmnopqrstu abcdefghijklmnopqrstv abcdefghijk",
      "abcdefghijk",
      "abcdefghijklmn",
  };
  // Enough distinct words of every length that what the thread keeps grows.
  std::string many;
  for (int i = 0; i < 5000; ++i) many += std::string("w") + std::string(static_cast<std::size_t>(i % 20), 'q') + std::to_string(i) + " ";
  auto first = std::make_shared<Lexicon>();
  auto second = std::make_shared<Lexicon>();
  for (int round = 0; round < 2; ++round) {
    for (const auto& text : texts) {
      for (const auto& lexicon : {first, second}) {
        auto note = analyse(text, lexicon);
        ASSERT_TRUE(note);
        EXPECT_EQ(counted(*note), tokenized(text)) << text;
      }
    }
    auto note = analyse(many, first);
    ASSERT_TRUE(note);
    EXPECT_EQ(counted(*note), tokenized(many));
  }
}

TEST(Analysis, WordsAcrossEveryPlaceInTheTextAreTheTokenizers) {
  // Words too short, kept and too long, at the places where the text is read
  // 64 bytes at a time and at its end; the same word written in several
  // ways; and a character beyond ASCII late in a long passage.
  std::vector<std::string> texts;
  for (std::size_t length : {1, 2, 3, 8, 12, 13, 63, 64, 65, 66}) {
    for (std::size_t at : {0, 1, 2, 50, 61, 62, 63, 64, 65, 127, 128}) {
      const std::string word = std::string(length - 1, 'q') + (length % 2 ? "Z" : "7");
      texts.push_back(std::string(at, '.') + word);
      texts.push_back(std::string(at, '.') + word + ".ab " + word + "s");
      texts.push_back(std::string(at, '.') + word + std::string(128, '-') + "\xc3\xa9t\xc3\xa9 " + word);
    }
  }
  texts.push_back("Stone STONE stone sTONE Stones the THE The tHe 42 42x X42");
  std::string longest;
  for (int i = 0; i < 60; ++i) longest += "Passage" + std::to_string(i) + " words ";
  texts.push_back(longest + "caf\xc3\xa9 " + longest);
  auto lexicon = std::make_shared<Lexicon>();
  for (const auto& text : texts) {
    auto note = analyse(text, lexicon);
    ASSERT_TRUE(note);
    EXPECT_EQ(counted(*note), tokenized(text)) << text;
    std::size_t tokens = 0;
    for (const auto& p : note->passages) tokens += p.length;
    EXPECT_EQ(tokens, tokens::tokenize(text).size()) << text;
  }
}

TEST(Analysis, ListsHoldTheFirstLearnableTermsOfEachPassage) {
  auto note = analyse("Alpha beta alpha 42 go gamma\n\n# Next\n\nno delta");
  ASSERT_TRUE(note);
  std::vector<std::vector<std::string>> lists;
  for (std::size_t i = 0; i < note->list_count(); ++i) {
    auto& one = lists.emplace_back();
    for (auto local : note->list(i)) one.emplace_back(note->lexicon->text(note->ids[local]));
  }
  // "42" has no letter and "go" is too short; "Next" opens the second passage.
  EXPECT_EQ(lists, (std::vector<std::vector<std::string>>{{"alpha", "beta", "gamma"}, {"next", "delta"}}));
}

}  // namespace
}  // namespace knowledge::analysis
