/*
 * Checks the passage index from outside: notes go in by path and text, and the counts, passage
 * lists and weighted searches that come back are compared with values worked out here. Scores are
 * set against the BM25 formula written out again in the tests. Updating twice, renaming and
 * filling postings on threads are checked by building a second index another way and asking that
 * the two agree. Generated data comes from fixed seeds. described() turns an index into one
 * string, so the thread and lexicon tests compare whole indexes at once.
 */
#include "knowledge/index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "knowledge/analysis.hpp"

namespace knowledge::index {
namespace {

std::vector<WeightedTerm> one(const char* term) { return {{term, 1.0f}}; }

TEST(Index, Bm25MatchesHandComputedValues) {
  Index idx;
  ASSERT_TRUE(idx.update("a.md", "apple"));
  auto hits = idx.search_weighted(one("apple"), 10);
  ASSERT_TRUE(hits);
  ASSERT_EQ(hits->size(), 1u);
  // N = 1, df = 1: idf = ln((1 - 1 + 0.5) / (1 + 0.5) + 1) = ln(4/3); tf = 1,
  // dl = avgdl = 1: the length fraction is 1.
  EXPECT_FLOAT_EQ((*hits)[0].score, static_cast<float>(std::log(4.0 / 3.0)));

  // Three passages of lengths 1, 2 and 3 (avgdl 2); "pear" in two of them.
  Index three;
  // The heading word counts towards a passage's length: the last one holds yy, plum, plum and
  // pear, so its length is 4, and 1, 1 and 4 give the average of 2. The middle passage has no pear
  // and yields no hit.
  ASSERT_TRUE(three.update("b.md", "pear\n\n# xx\n\n# yy\n\nplum plum pear"));
  ASSERT_EQ(three.passage_count(), 3u);
  auto h = three.search_weighted(one("pear"), 10);
  ASSERT_TRUE(h);
  const double n = 3, df = 2, avgdl = static_cast<double>(three.total_length()) / n;
  const double idf = std::log((n - df + 0.5) / (df + 0.5) + 1);
  // BM25 with k1 = 1.2 and b = 0.75; 2.2 is k1 + 1. Here idf = ln(1.6), about 0.47. Length 1 gives
  // 0.47 × 2.2 / 1.75, about 0.59, and length 4 gives 0.47 × 2.2 / 3.1, about 0.33, so the shorter
  // passage comes first though both hold pear once.
  auto expect = [&](double tf, double dl) { return tf * idf * 2.2 / (tf + 1.2 * (0.25 + 0.75 * dl / avgdl)); };
  ASSERT_EQ(h->size(), 2u);
  EXPECT_FLOAT_EQ((*h)[0].score, static_cast<float>(expect(1, 1)));
  EXPECT_FLOAT_EQ((*h)[1].score, static_cast<float>(expect(1, 4)));
}

TEST(Index, LargeFrequenciesAndDistantPassagesKeepTheirValues) {
  // A term 200 times in one passage, and passages far apart in the table.
  Index idx;
  std::string many;
  for (int i = 0; i < 200; ++i) many += "echo ";
  ASSERT_TRUE(idx.update("a.md", many + "\n\n# other\n\nalpha"));
  // The filler puts 20000 passages between the two that hold echo. It also brings the average
  // length down to about 1.01, so the 200-term passage counts as very long.
  for (int i = 0; i < 20000; ++i) ASSERT_TRUE(idx.update("f" + std::to_string(i) + ".md", "filler"));
  ASSERT_TRUE(idx.update("z.md", "echo"));
  auto h = idx.search_weighted(one("echo"), 10);
  ASSERT_TRUE(h);
  ASSERT_EQ(h->size(), 2u);
  const double n = idx.passage_count(), df = 2, avgdl = static_cast<double>(idx.total_length()) / n;
  const double idf = std::log((n - df + 0.5) / (df + 0.5) + 1);
  // With tf and dl both 200 the factor after idf is about 1.16, against about 1.00 when both are
  // 1, so a.md still ranks first despite its length.
  auto expect = [&](double tf, double dl) { return tf * idf * 2.2 / (tf + 1.2 * (0.25 + 0.75 * dl / avgdl)); };
  EXPECT_EQ((*h)[0].path, "a.md");
  EXPECT_FLOAT_EQ((*h)[0].score, static_cast<float>(expect(200, 200)));
  EXPECT_EQ((*h)[1].path, "z.md");
  EXPECT_FLOAT_EQ((*h)[1].score, static_cast<float>(expect(1, 1)));
  EXPECT_TRUE(idx.remove("a.md"));
  EXPECT_EQ(idx.df("echo"), 1u);
  EXPECT_EQ(idx.search_weighted(one("echo"), 10)->size(), 1u);
}

TEST(Index, UpdatingTwiceCountsOnlyTheSecondVersion) {
  Index a, b;
  ASSERT_TRUE(a.update("n.md", "first version words\n\nmore words here"));
  ASSERT_TRUE(a.update("n.md", "second text"));
  ASSERT_TRUE(b.update("n.md", "second text"));
  EXPECT_EQ(a.passage_count(), b.passage_count());
  EXPECT_EQ(a.total_length(), b.total_length());
  EXPECT_EQ(a.df("word"), 0u);
  EXPECT_EQ(a.df("second"), 1u);
  EXPECT_EQ(a.note_count(), 1u);
  EXPECT_TRUE(a.search_weighted(one("word"), 10)->empty());
}

TEST(Index, NotesWithoutTermsAreStoredWithoutPassages) {
  Index idx;
  // Punctuation and stop words leave no term, so no passage is made, yet the note is recorded.
  // That is why the first remove below returns true and the second false.
  auto r = idx.update("p.md", "!!! ... the of and");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->passages, 0u);
  EXPECT_EQ(idx.note_count(), 1u);
  EXPECT_EQ(idx.passage_count(), 0u);
  EXPECT_TRUE(idx.remove("p.md"));
  EXPECT_FALSE(idx.remove("p.md"));
}

TEST(Index, WeightsAndTermLimit) {
  Index idx;
  ASSERT_TRUE(idx.update("a.md", "apple"));
  auto once = idx.search_weighted(one("apple"), 10);
  // The first weight given for a repeated term counts and the later one is ignored. Adding them
  // would give 1.5 times the score, and taking the last would give half.
  std::vector<WeightedTerm> twice{{"apple", 1.0f}, {"apple", 0.5f}};
  EXPECT_EQ((*idx.search_weighted(twice, 10))[0].score, (*once)[0].score);
  EXPECT_EQ((*idx.search_weighted(twice, 10))[0].terms, (std::vector<std::string>{"apple"}));

  // The limit counts entries of the query, repeats included: 65 copies of one term are refused and
  // 64 pass, although both come down to a single term.
  std::vector<WeightedTerm> many(65, {"apple", 1.0f});
  auto refused = idx.search_weighted(many, 10);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), error::Error::too_many_terms(65, 64));
  many.pop_back();
  EXPECT_TRUE(idx.search_weighted(many, 10));
  EXPECT_TRUE(idx.search_weighted(one("apple"), 0)->empty());
  EXPECT_TRUE(Index().search_weighted(one("apple"), 10)->empty());
}

TEST(Index, TiesByPathThenStart) {
  Index idx;
  ASSERT_TRUE(idx.update("b.md", "kiwi"));
  // A passage starts at its heading line: "# alpha\n" is 8 bytes and "kiwi\n" is 5, so the second
  // one starts at 13. The heading word adds one to the length.
  ASSERT_TRUE(idx.update("a.md", "# alpha\nkiwi\n# beta\nkiwi"));
  ASSERT_TRUE(idx.update("c.md", "# alpha\nkiwi"));
  auto hits = idx.search_weighted(one("kiwi"), 10);
  ASSERT_TRUE(hits);
  std::vector<std::pair<std::string, std::size_t>> order;
  for (auto& h : *hits) order.emplace_back(h.path, h.start);
  // "b.md" is shorter (one term); the three two-term passages tie.
  EXPECT_EQ(order, (std::vector<std::pair<std::string, std::size_t>>{{"b.md", 0}, {"a.md", 0}, {"a.md", 13}, {"c.md", 0}}));
  EXPECT_EQ((*hits)[1].heading, "alpha");
}

TEST(Index, Exclusions) {
  Index idx;
  ASSERT_TRUE(idx.update("Archive/old.md", "words"));
  ASSERT_TRUE(idx.update("Archived.md", "words"));
  ASSERT_TRUE(idx.update("Archive2/x.md", "words"));
  // The list also applies to notes already taken in: Archive/old.md is gone right after this call.
  // Slashes around a name are trimmed, and a name matches a whole path part, so Archived.md and
  // Archive2/x.md stay.
  idx.set_excluded({"/Archive/", ""});
  EXPECT_EQ(idx.excluded(), (std::vector<std::string>{"Archive"}));
  EXPECT_EQ(idx.paths(), (std::vector<std::string>{"Archive2/x.md", "Archived.md"}));
  EXPECT_EQ(idx.update("Archive/new.md", "x").error(), error::Error::excluded("Archive/new.md"));
  EXPECT_EQ(idx.update(".obsidian/a.md", "x").error().kind, error::Error::Kind::Excluded);
  EXPECT_EQ(idx.update(".vellumtide", "x").error().kind, error::Error::Kind::Excluded);
  EXPECT_FALSE(idx.is_excluded(".obsidianx/a.md"));
  EXPECT_EQ(idx.update("", "x").error(), error::Error::invalid_path());
  EXPECT_EQ(idx.update(std::string(4097, 'a'), "x").error(), error::Error::invalid_path());
}

TEST(Index, PassageLimitCountsTheDifference) {
  Index idx;
  std::string big;
  // A heading opens a passage, so a text has as many passages as repeats: 249 × 2000 = 498000, and
  // the 1990 of last.md bring the index to 499990, ten short of the limit.
  for (int i = 0; i < 2000; ++i) big += "# h\nword\n";
  for (int i = 0; i < 249; ++i) ASSERT_TRUE(idx.update("n" + std::to_string(i) + ".md", big));
  std::string rest;
  for (int i = 0; i < 1990; ++i) rest += "# h\nword\n";
  ASSERT_TRUE(idx.update("last.md", rest));
  ASSERT_EQ(idx.passage_count(), kMaxPassages - 10);
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += "# h\nword\n";
  auto full = idx.update("new.md", twenty);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message(), "the index is full (500000 passages)");
  EXPECT_FALSE(idx.contains("new.md"));
  // Re-indexing a note counts only its growth.
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += "# h\nword\n";
  // Replacing 1990 passages with 2000 needs 10 more places, exactly what is left. A check that
  // added 2000 without taking off the old 1990 would refuse this.
  EXPECT_TRUE(idx.update("last.md", rest + ten));
  EXPECT_EQ(idx.passage_count(), kMaxPassages);
  EXPECT_EQ(idx.passages("last.md").size(), 2000u);
}

TEST(Index, RenameGivesWhatUpdatingTheNewPathGives) {
  const std::string a = "# Fruit\napple pear\n\n# More\napple plum plum\n";
  const std::string b = "pear tree\n";
  const std::string c = "apple cider\n";
  Index idx;
  ASSERT_TRUE(idx.update("a.md", a));
  ASSERT_TRUE(idx.update("b.md", b));
  ASSERT_TRUE(idx.update("c.md", c));
  idx.set_excluded({"Archive"});
  // These renames must fail without changing the index; the comparisons further down would show a
  // trace left by one of them.
  EXPECT_FALSE(idx.rename("missing.md", "x.md"));
  EXPECT_FALSE(idx.rename("a.md", "Archive/a.md"));
  EXPECT_FALSE(idx.rename("a.md", ""));
  ASSERT_TRUE(idx.rename("a.md", "z/a.md"));
  ASSERT_TRUE(idx.rename("c.md", "b.md"));  // replaces what b.md had
  Index fresh;
  ASSERT_TRUE(fresh.update("z/a.md", a));
  ASSERT_TRUE(fresh.update("b.md", c));
  EXPECT_EQ(idx.paths(), fresh.paths());
  EXPECT_EQ(idx.passage_count(), fresh.passage_count());
  EXPECT_EQ(idx.total_length(), fresh.total_length());
  // tree comes from the old b.md alone, so its frequency must be 0 in both; pear falls from two
  // passages to one.
  for (const char* term : {"apple", "pear", "plum", "tree", "cider"}) EXPECT_EQ(idx.df(term), fresh.df(term)) << term;
  EXPECT_EQ(idx.passages("z/a.md"), fresh.passages("z/a.md"));
  const std::vector<WeightedTerm> q{{"apple", 1.0f}, {"plum", 0.5f}};
  auto got = idx.search_weighted(q, 10);
  auto want = fresh.search_weighted(q, 10);
  ASSERT_TRUE(got && want);
  ASSERT_EQ(got->size(), want->size());
  for (std::size_t i = 0; i < got->size(); ++i) {
    EXPECT_EQ((*got)[i].path, (*want)[i].path);
    EXPECT_EQ((*got)[i].start, (*want)[i].start);
    EXPECT_FLOAT_EQ((*got)[i].score, (*want)[i].score);
  }
}

TEST(Index, RemovalsKeepCountsAndSearchesRight) {
  // Many removals trigger the internal compaction; counts stay exact.
  Index idx;
  // The second and third rounds replace every note with an equal one, so 60000 of the 90000
  // passages written are dropped again, and the counts must be those of a single round.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 3000; ++i) {
      std::string text;
      for (int p = 0; p < 10; ++p) text += "# s" + std::to_string(p) + "\ncommon word" + std::to_string(i % 7) + "\n";
      ASSERT_TRUE(idx.update("n" + std::to_string(i) + ".md", text));
    }
  }
  for (int i = 0; i < 3000; i += 2) ASSERT_TRUE(idx.remove("n" + std::to_string(i) + ".md"));
  EXPECT_EQ(idx.note_count(), 1500u);
  EXPECT_EQ(idx.passage_count(), 15000u);
  EXPECT_EQ(idx.df("common"), 15000u);
  // word1 is in the notes whose number leaves 1 when divided by 7. Among the odd notes left, that
  // is 215 notes or 2150 passages, enough to fill the limit of 400 without a removed one.
  auto hits = idx.search_weighted(one("word1"), 400);
  ASSERT_TRUE(hits);
  for (auto& h : *hits) EXPECT_NE(std::stoi(h.path.substr(1)) % 2, 0) << h.path;
  auto meta = idx.passages("n1.md");
  ASSERT_EQ(meta.size(), 10u);
  EXPECT_EQ(meta[3].heading, "s3");
}


// A weighted search over many blocks of passages, some of them removed,
// scores and orders every passage as the formula does, and a small pool is
// the head of a large one.
TEST(Index, WeightedSearchOverManyPassagesMatchesTheFormula) {
  std::uint32_t seed = 7;
  auto next = [&] {
    // A linear congruential step; the unsigned product wraps at 2^32 by definition. The low bits
    // of such a generator repeat in short cycles, so the lowest 8 are shifted out before
    // remainders are taken.
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  // One passage a note: the words are its terms as written.
  Index idx;
  std::map<std::string, std::map<std::string, int>> tf;
  std::map<std::string, int> length;
  for (int i = 0; i < 20000; ++i) {
    const std::string path = "n" + std::to_string(i) + ".md";
    std::string text;
    const std::size_t words = 1 + next() % 12;
    for (std::size_t w = 0; w < words; ++w) {
      // w70 can only be 35 doubled, while w3 and w11 are odd and so never doubled. The two next()
      // calls may run in either order, but the expected counts use the finished word, so they
      // match the text both ways.
      const std::string word = "w" + std::to_string(next() % 40 * (next() % 2 + 1));
      text += word + " ";
      ++tf[path][word];
    }
    length[path] = static_cast<int>(words);
    ASSERT_TRUE(idx.update(path, text));
  }
  // Every third note goes, 6667 in all, which leaves gaps all through the table. Its entry in
  // length stays behind, but length is read below only for paths still in tf.
  for (int i = 0; i < 20000; i += 3) {
    const std::string path = "n" + std::to_string(i) + ".md";
    ASSERT_TRUE(idx.remove(path));
    tf.erase(path);
  }
  // A term of the last passage only: the blocks before it are passed over.
  ASSERT_TRUE(idx.update("tail.md", "rare w3"));
  tf["tail.md"] = {{"rare", 1}, {"w3", 1}};
  length["tail.md"] = 2;
  const auto rare = idx.search_weighted(one("rare"), 10);
  ASSERT_TRUE(rare);
  ASSERT_EQ(rare->size(), 1u);
  EXPECT_EQ((*rare)[0].path, "tail.md");
  const std::vector<WeightedTerm> q{{"w3", 1.0f}, {"w70", 0.4f}, {"w3", 0.9f}, {"w11", 0.7f}, {"absent", 1.0f}};

  const double n = static_cast<double>(idx.passage_count());
  const double avgdl = static_cast<double>(idx.total_length()) / n;
  struct Want {
    float score;
    std::string path;
    std::vector<std::string> terms;
  };
  std::vector<Want> want;
  for (const auto& [path, counts] : tf) {
    double score = 0;
    std::vector<std::string> terms;
    for (std::size_t i = 0; i < q.size(); ++i) {
      if (i == 2 || !counts.contains(q[i].first)) continue;  // a repeat, or not in the note
      const double df = static_cast<double>(idx.df(q[i].first));
      const double weight = std::log((n - df + 0.5) / (df + 0.5) + 1.0) * q[i].second;
      const double f = counts.at(q[i].first);
      const double dl = length.at(path);
      score += f * weight * 2.2 / (f + 1.2 * (0.25 + 0.75 * dl / avgdl));
      terms.push_back(q[i].first);
    }
    // Rounded to float before sorting, since a hit's score is a float: values that differ only
    // beyond that precision must tie here too and fall back to path order.
    if (!terms.empty()) want.push_back({static_cast<float>(score), path, terms});
  }
  std::sort(want.begin(), want.end(), [](const Want& x, const Want& y) {
    return x.score != y.score ? x.score > y.score : x.path < y.path;
  });
  ASSERT_GT(want.size(), 1000u);

  const auto all = idx.search_weighted(q, want.size() + 10);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ((*all)[i].path, want[i].path) << i;
    EXPECT_FLOAT_EQ((*all)[i].score, want[i].score) << want[i].path;
    EXPECT_EQ((*all)[i].terms, want[i].terms) << want[i].path;
  }
  const auto few = idx.search_weighted(q, 25);
  ASSERT_TRUE(few);
  ASSERT_EQ(few->size(), 25u);
  for (std::size_t i = 0; i < few->size(); ++i) EXPECT_EQ((*few)[i].path, (*all)[i].path) << i;
}

// Notes of a few passages under headings, over a vocabulary of 700 words
// (so postings of neighbouring term ids fall to different threads).
std::vector<std::string> generated_notes(std::size_t count) {
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  std::vector<std::string> out;
  for (std::size_t n = 0; n < count; ++n) {
    std::string text;
    const std::size_t passages = 1 + next() % 6;
    for (std::size_t p = 0; p < passages; ++p) {
      text += "# part " + std::to_string(next() % 9) + "\n\n";
      const std::size_t words = next() % 60;
      // The largest number is 699 × 3 = 2097, so the 2100 that callers pass to described() covers
      // these words. Larger factors here need a larger vocabulary there.
      for (std::size_t w = 0; w < words; ++w) text += "w" + std::to_string(next() % 700 * (next() % 3 + 1)) + " ";
      text += "\n\n";
    }
    out.push_back(std::move(text));
  }
  return out;
}

// Everything a reader of the index sees.
std::string described(const Index& idx, std::size_t vocabulary) {
  std::string out = std::to_string(idx.note_count()) + " " + std::to_string(idx.passage_count()) + " " +
                    std::to_string(idx.total_length()) + "\n";
  for (const auto& p : idx.paths()) {
    out += p + ":";
    for (const auto& m : idx.passages(p)) {
      out += " " + m.heading + "@" + std::to_string(m.start) + "-" + std::to_string(m.end) + "/" +
             std::to_string(m.length);
    }
    out += "\n";
  }
  // Terms are asked for by text, not by id, because ids follow the order of interning and differ
  // between lexicons.
  for (std::size_t t = 0; t < vocabulary; ++t) {
    const std::string term = "w" + std::to_string(t);
    const auto df = idx.df(term);
    if (df == 0) continue;
    out += term + " " + std::to_string(df);
    const auto hits = idx.search_weighted(one(term.c_str()), 1000);
    for (const auto& h : *hits) {
      // to_string writes six decimals, so scores are compared to that precision.
      out += " " + h.path + "@" + std::to_string(h.start) + "=" + std::to_string(h.score);
    }
    out += "\n";
  }
  return out;
}

TEST(Index, NotesTakenLaterGiveTheSameIndexOnAnyNumberOfThreads) {
  const auto texts = generated_notes(400);
  auto lexicon = std::make_shared<Lexicon>();
  std::vector<analysis::NoteTerms> notes;
  for (const auto& t : texts) notes.push_back(*analysis::analyse(t, lexicon));
  // One note analysed in a lexicon of its own, looked up again by its texts.
  notes[7] = *analysis::analyse(texts[7]);
  // Notes 350 to 399 land on n0.md to n49.md and replace them. n100.md does not come again, so 349
  // notes are left at the end.
  auto path = [](std::size_t i) { return "n" + std::to_string(i % 350) + ".md"; };  // the last 50 come again

  auto one_by_one = [&] {
    Index idx(lexicon);
    for (std::size_t i = 0; i < notes.size(); ++i) {
      EXPECT_TRUE(idx.update(path(i), notes[i]));
      if (i == 120) {
        EXPECT_TRUE(idx.remove(path(100)));
      }
    }
    return idx;
  };
  const std::string expected = described(one_by_one(), 2100);
  for (std::size_t threads : {1u, 3u, 8u}) {
    Index later(lexicon);
    for (std::size_t i = 0; i < notes.size(); ++i) {
      // The note is taken now, but its postings wait for fill_postings. The notes that come again
      // in the last batch replace ones whose postings were filled in the first.
      ASSERT_TRUE(later.update_later(path(i), notes[i]));
      // n100.md came after the fill at 63 and before the one at 127, so it has no postings yet
      // when it is removed; the next fill must not bring it back.
      if (i == 120) {
        ASSERT_TRUE(later.remove(path(100)));  // taken, still waiting
      }
      if (i == 63 || i == 127) later.fill_postings(threads);  // then one batch of 272 notes
    }
    later.fill_postings(threads);
    EXPECT_EQ(described(later, 2100), expected) << threads << " threads";
    // The notes' term lists are right too: removals give the same again.
    Index removed = one_by_one();
    for (std::size_t i = 0; i < 350; i += 3) EXPECT_EQ(later.remove(path(i)), removed.remove(path(i)));
    EXPECT_EQ(described(later, 2100), described(removed, 2100)) << threads << " threads";
  }
}


TEST(Index, NoteTermListsAreTheSameWhereverTheNoteWasAnalysed) {
  // A note analysed in the index's lexicon brings its term list written in
  // id order; one analysed elsewhere has it written by the index. Removals
  // read those lists: both ways give the same index. Many terms interned
  // before spread the ids, so both ways of ordering a note's ids are used.
  const auto texts = generated_notes(300);
  auto lexicon = std::make_shared<Lexicon>();
  for (int i = 0; i < 50000; ++i) (void)lexicon->intern("pad" + std::to_string(i));
  Index here(lexicon);
  // This index has a lexicon of its own without the padding, so the same word has different ids in
  // the two indexes.
  Index elsewhere;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string path = "n" + std::to_string(i) + ".md";
    ASSERT_TRUE(here.update(path, *analysis::analyse(texts[i], lexicon)));
    ASSERT_TRUE(elsewhere.update(path, *analysis::analyse(texts[i])));
  }
  // Compared before the removals as well, so that a difference found afterwards points to the term
  // lists that removal reads.
  ASSERT_EQ(described(here, 2100), described(elsewhere, 2100));
  for (std::size_t i = 0; i < texts.size(); i += 2) {
    const std::string path = "n" + std::to_string(i) + ".md";
    EXPECT_TRUE(here.remove(path));
    EXPECT_TRUE(elsewhere.remove(path));
  }
  EXPECT_EQ(described(here, 2100), described(elsewhere, 2100));
}

}  // namespace
}  // namespace knowledge::index
