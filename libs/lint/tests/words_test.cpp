#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lint/words.hpp"

namespace {

TEST(WordTable, DenseIdsThatSurviveGrowing) {
  lint::words::WordTable t;
  EXPECT_FALSE(t.find("none"));
  for (int i = 0; i < 5000; ++i) {
    const auto [id, added] = t.intern("w" + std::to_string(i));
    ASSERT_TRUE(added);
    ASSERT_EQ(id, static_cast<std::uint32_t>(i));
  }
  EXPECT_EQ(t.intern("w42"), (std::pair<std::uint32_t, bool>{42, false}));
  EXPECT_EQ(t.intern(""), (std::pair<std::uint32_t, bool>{5000, true}));
  EXPECT_EQ(t.size(), 5001u);
  for (std::uint32_t id = 0; id < 5000; ++id) {
    ASSERT_EQ(t[id], "w" + std::to_string(id));
    ASSERT_EQ(t.find(t[id]), id);
  }
  EXPECT_EQ(t[5000], "");
  EXPECT_FALSE(t.find("w5000"));
  // A wrong hash finds nothing, even for a word that is there.
  EXPECT_FALSE(t.find("w1", lint::words::WordTable::hash("w2")));
}

TEST(WordTable, FindAllAnswersAsFindDoes) {
  lint::words::WordTable vault, note, empty;
  for (int i = 0; i < 3000; ++i) vault.intern("w" + std::to_string(i));
  for (int i = 2900; i < 3100; ++i) note.intern("w" + std::to_string(i));
  note.intern("");
  std::vector<std::uint32_t> ids;
  vault.find_all(note, ids);
  ASSERT_EQ(ids.size(), note.size());
  for (std::uint32_t i = 0; i < note.size(); ++i) {
    const auto found = vault.find(note[i]);
    EXPECT_EQ(ids[i], found ? *found : lint::words::WordTable::kMissing) << note[i];
  }
  empty.find_all(note, ids);
  EXPECT_EQ(ids, std::vector<std::uint32_t>(note.size(), lint::words::WordTable::kMissing));
}

// Words are hashed from their own bytes with 0x20 set in each when that is
// their lower case: the hash must be that of the lower-cased word, at every
// length the hash reads in a different way.
TEST(WordTable, HashWithBitsSetIsTheHashOfTheWordWithThem) {
  const std::string mixed = "AbCdEfGhIjKlMnOpQrStUvWxYz-o'NeIL";
  for (std::size_t n = 0; n <= mixed.size(); ++n) {
    const std::string word = mixed.substr(0, n);
    std::string lower = word;
    for (char& c : lower) c = static_cast<char>(c | 0x20);
    EXPECT_EQ(lint::words::WordTable::hash(word, 0x20), lint::words::WordTable::hash(lower)) << word;
    EXPECT_EQ(lint::words::WordTable::hash(word, 0), lint::words::WordTable::hash(word)) << word;
  }
}

}  // namespace
