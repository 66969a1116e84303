#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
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

// Words that share their hash, and with it every bit a slot keeps of it,
// are told apart by their length, their first eight bytes or the rest:
// every one is added once and found as itself, one at a time and all at
// once, also where the first slot that looks right holds another word.
TEST(WordTable, WordsSharingTheirHashStayApart) {
  std::vector<std::string> words = {"", "a", "ab", std::string("ab\0", 3), "abc", "abcd", "abce", "abcdefg", "abcdefgh",
                                    "abcdefgi", "abcdefgh1", "abcdefgh2", "quarterly-review-a", "quarterly-review-b",
                                    "quarterly-reviews-a"};
  for (const std::size_t n : {254, 255, 256, 300}) {
    words.push_back(std::string(n, 'x'));
    words.push_back(std::string(n - 1, 'x') + "y");
  }
  constexpr std::uint64_t kSame = 0x5a5a5a5a5a5a5a5au;
  lint::words::WordTable table, note, same_hashes;
  for (std::uint32_t i = 0; i < words.size(); ++i) {
    ASSERT_EQ(table.intern(words[i], kSame), (std::pair<std::uint32_t, bool>{i, true})) << words[i];
    note.intern(words[i]);
  }
  for (auto it = words.rbegin(); it != words.rend(); ++it) same_hashes.intern(*it, kSame);
  for (std::uint32_t i = 0; i < words.size(); ++i) {
    ASSERT_EQ(table[i], words[i]);
    ASSERT_EQ(table.intern(words[i], kSame), (std::pair<std::uint32_t, bool>{i, false})) << words[i];
    ASSERT_EQ(table.find(words[i], kSame), i) << words[i];
  }
  // Looked up from a table of the same words in the other order, so that
  // for each word the first matching slot may be another's.
  std::vector<std::uint32_t> ids;
  table.find_all(same_hashes, ids);
  for (std::uint32_t i = 0; i < same_hashes.size(); ++i) EXPECT_EQ(table[ids[i]], same_hashes[i]);
  // With their own hashes none of them is found.
  table.find_all(note, ids);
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

// Threads that look up and add overlapping words at once, past the words
// a table already holds and across the growth of the slots, give each word
// one id: the same in every thread, and its id in the table they are
// appended to. Words sharing their hash stay apart.
TEST(SharedWords, EveryThreadGetsTheIdEachWordKeeps) {
  lint::words::WordTable table;
  for (int i = 0; i < 100; ++i) table.intern("old" + std::to_string(i));
  lint::words::SharedWords added(static_cast<std::uint32_t>(table.size()));
  constexpr int kThreads = 4, kNotes = 60;
  const auto note_words = [](int thread, int note) {
    lint::words::WordTable words;
    for (int k = 0; k < 50; ++k) words.intern("w" + std::to_string((note * 31 + k * (thread + 1)) % 2500));
    words.intern("old" + std::to_string(note % 100));
    words.intern(std::string(note % 3 + 1, 's'), 0x5a5a5a5a5a5a5a5au);
    return words;
  };
  std::vector<std::vector<std::pair<std::string, std::uint32_t>>> seen(kThreads);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        std::vector<std::uint32_t> ids;
        for (int note = 0; note < kNotes; ++note) {
          const auto words = note_words(t, note);
          table.find_all(words, ids);
          if (added.find_missing(words, ids)) {
            const std::uint32_t end = added.add_missing(words, ids);
            for (std::uint32_t id : ids) ASSERT_LT(id, end);
          }
          for (std::uint32_t i = 0; i < words.size(); ++i) seen[t].emplace_back(words[i], ids[i]);
        }
      });
    }
  }
  added.append_to(table);
  std::size_t words = 0;
  for (const auto& pairs : seen) {
    for (const auto& [word, id] : pairs) {
      ASSERT_LT(id, table.size()) << word;
      ASSERT_EQ(table[id], word);
      ++words;
    }
  }
  EXPECT_GT(words, 0u);
  for (std::uint32_t id = 0; id < table.size(); ++id) ASSERT_EQ(table.find(table[id], table.hash_of(id)), id);
}

}  // namespace
