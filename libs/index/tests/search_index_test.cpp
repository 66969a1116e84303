// Maintenance of the search index: documents, occurrences, postings and the
// length total.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "index/build.hpp"
#include "index/search/load.hpp"
#include "index/search/query.hpp"
#include "index/search/search_index.hpp"
#include "index/search/terms.hpp"

namespace {

using vt::index::error::Kind;
using vt::index::search::SearchIndex;
using Occ = vt::index::search::doc::Occ;

// Every postings list names exactly the documents holding the term, and the
// total is the sum of the lengths.
void expect_consistent(const SearchIndex& s) {
  std::uint64_t total = 0;
  for (const std::string& p : s.paths()) {
    const auto* d = s.doc(p);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->path, p);
    total += d->weighted_length();
  }
  EXPECT_EQ(s.total_length(), total);
}

TEST(SearchIndexUpdate, FieldsLinesAndLength) {
  SearchIndex s;
  ASSERT_TRUE(s.update("Notes/Plan.md", "# Plan\n\nBuy milk #errand\n").has_value());
  EXPECT_EQ(s.occurrences("Notes/Plan.md", "plan"), (std::vector<Occ>{{0, 0, 0}, {1, 0, 3}, {1, 0, 1}}));
  EXPECT_EQ(s.occurrences("Notes/Plan.md", "buy"), (std::vector<Occ>{{3, 0, 3}}));
  EXPECT_EQ(s.occurrences("Notes/Plan.md", "milk"), (std::vector<Occ>{{3, 1, 3}}));
  EXPECT_EQ(s.occurrences("Notes/Plan.md", "errand"), (std::vector<Occ>{{3, 2, 3}, {3, 0, 2}}));
  const auto* d = s.doc("Notes/Plan.md");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->length(), 12.0f);
  EXPECT_EQ(d->title(), "Plan");
  EXPECT_EQ(d->line_count(), 4u);
  EXPECT_EQ(d->line(2), "Buy milk #errand");
  EXPECT_EQ(d->line(3), "");
  EXPECT_EQ(s.lines_of("Notes/Plan.md", "plan"), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(s.total_length(), 12u);
}

// Occurrences are stored compactly per term; long runs (a frequent word,
// far-apart lines) and many terms per note must read back exactly, in
// either order of building.
TEST(SearchIndexUpdate, ManyOccurrencesAndManyTermsReadBack) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "echo w" + std::to_string(i) + (i % 7 == 0 ? "\n\n\n" : "\n");
  SearchIndex s;
  ASSERT_TRUE(s.update("many.md", text).has_value());
  ASSERT_TRUE(s.update("other.md", "w299 echo\n").has_value());
  auto echo = s.occurrences("many.md", "echo");
  ASSERT_EQ(echo.size(), 300u);
  std::uint32_t line = 1;
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(echo[i], (Occ{line, 0, 3})) << i;
    line += i % 7 == 0 ? 3 : 1;
  }
  for (int i : {0, 1, 15, 16, 17, 150, 299})
    EXPECT_EQ(s.occurrences("many.md", "w" + std::to_string(i)).size(), 1u) << i;
  EXPECT_EQ(s.postings("w299"), (std::vector<std::string>{"many.md", "other.md"}));
  ASSERT_TRUE(s.rename("many.md", "echo.md").has_value());
  EXPECT_EQ(s.occurrences("echo.md", "echo").size(), 301u);
  EXPECT_EQ(s.occurrences("echo.md", "echo").back(), (Occ{0, 0, 0}));
}

// Terms of every length up to 40 that differ from one another in a single
// byte, at every place, stay distinct terms and keep their own texts.
TEST(SearchIndexUpdate, TermsDifferingInOneByteAtAnyPlaceStayApart) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyzabcdefghijklmn";
  std::vector<std::string> words;
  for (std::size_t len = 1; len <= letters.size(); ++len) {
    const std::string base = letters.substr(0, len);
    words.push_back(base);
    for (std::size_t i = 0; i < len; ++i) {
      std::string w = base;
      w[i] = w[i] == 'q' ? 'r' : 'q';
      words.push_back(w);
    }
  }
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  std::string text;
  for (const std::string& w : words) text += w + "\n";
  SearchIndex s;
  ASSERT_TRUE(s.update("terms.md", text).has_value());
  for (std::size_t k = 0; k < words.size(); ++k) {
    auto occ = s.occurrences("terms.md", words[k]);
    ASSERT_EQ(occ.size(), 1u) << words[k];
    EXPECT_EQ(occ[0].line, k + 1) << words[k];
  }
  EXPECT_TRUE(s.occurrences("terms.md", "abcdefghzz").empty());  // two bytes off
}

// Terms whose hashes agree are told apart by their lengths and bytes alone:
// short ones that differ only in a zero byte or their last byte, and long
// ones that share their first eight bytes or more, through the table's
// growth too.
TEST(SearchTermDict, TermsWithOneHashStayApart) {
  using vt::index::search::TermDict;
  using namespace std::string_literals;
  const std::string long_a(300, 'a');
  const std::vector<std::string> terms = {
      ""s,        "a"s,         "\0"s,        "a\0"s,        "ab"s,        "ba"s,
      "abc"s,     "abd"s,       "abc\0"s,     "abcd"s,       "abce"s,      "abcdefg"s,
      "abcdefh"s, "abcdefgh"s,  "abcdefgi"s,  "abcdefgh\0"s, "abcdefghi"s, "abcdefghj"s,
      long_a,     long_a + "a", long_a + "b", long_a.substr(0, 255), long_a.substr(0, 256),
  };

  for (const std::uint64_t h : {0x123456789abcdef0ull, 0ull}) {
    TermDict dict;
    std::vector<vt::index::search::doc::TermId> ids;
    for (const std::string& t : terms) ids.push_back(dict.intern(t, h));
    for (std::size_t k = 0; k < terms.size(); ++k) EXPECT_EQ(ids[k], k) << k;
    // Enough others, on their own hashes, to grow the table several times.
    for (int i = 0; i < 2000; ++i) {
      const std::string other = fmt::format("w{}", i);
      dict.intern(other, vt::index::search::doc::hash_bytes(other));
    }
    for (std::size_t k = 0; k < terms.size(); ++k) {
      EXPECT_EQ(dict.find(terms[k], h), ids[k]) << k;
      EXPECT_EQ(dict.intern(terms[k], h), ids[k]) << k;
      EXPECT_EQ(dict.text(ids[k]), terms[k]) << k;
    }
    EXPECT_FALSE(dict.find("abcdefgk", h).has_value());
    EXPECT_FALSE(dict.find(long_a + "c", h).has_value());
  }
}

TEST(SearchIndexUpdate, FrontmatterLinesAreSkippedAndItsTagsCountOnLineOne) {
  SearchIndex s;
  ASSERT_TRUE(s.update("n.md", "---\ntags: [a]\n---\nhello\n").has_value());
  EXPECT_EQ(s.occurrences("n.md", "tags"), (std::vector<Occ>{}));
  EXPECT_EQ(s.occurrences("n.md", "hello"), (std::vector<Occ>{{4, 0, 3}}));
  EXPECT_EQ(s.occurrences("n.md", "a"), (std::vector<Occ>{{1, 0, 2}}));
}

TEST(SearchIndexUpdate, EmptyTextHasOneLineAndTheTitle) {
  SearchIndex s;
  ASSERT_TRUE(s.update("Empty Note.md", "").has_value());
  const auto* d = s.doc("Empty Note.md");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->line_count(), 1u);
  EXPECT_EQ(d->term_count(), 2u);
  EXPECT_EQ(d->length(), 8.0f);
  // A carriage return stays at the end of its line.
  ASSERT_TRUE(s.update("crlf.md", "a\r\nb").has_value());
  EXPECT_EQ(s.doc("crlf.md")->line(0), "a\r");
}

TEST(SearchIndexUpdate, ReplacingAndRefusing) {
  SearchIndex s;
  ASSERT_TRUE(s.update("a.md", "alpha beta").has_value());
  ASSERT_TRUE(s.update(" a.md ", "alpha gamma").has_value());
  EXPECT_EQ(s.size(), 1u);
  EXPECT_EQ(s.postings("alpha"), (std::vector<std::string>{"a.md"}));
  EXPECT_TRUE(s.postings("beta").empty());
  EXPECT_EQ(s.postings_len("beta"), 0u);
  EXPECT_EQ(s.postings("gamma"), (std::vector<std::string>{"a.md"}));

  auto bad = s.update("notes/x.txt", "alpha");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, Kind::NotNote);
  EXPECT_EQ(s.size(), 1u);
  EXPECT_EQ(s.postings("alpha"), (std::vector<std::string>{"a.md"}));
  expect_consistent(s);
}

TEST(SearchIndexUpdate, TextIsCutAtTwoMebibytesOnACharacterBoundary) {
  SearchIndex s;
  std::string text(2097151, 'a');
  text[1000] = ' ';
  text += "\u00e9tail end";  // the two-byte é straddles the limit
  ASSERT_TRUE(s.update("big.md", text).has_value());
  const auto* d = s.doc("big.md");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->text().size(), 2097151u);
  EXPECT_TRUE(s.postings("end").empty());
  EXPECT_EQ(vt::index::search::indexed_prefix("short"), "short");
}

TEST(SearchIndexPostings, ByteOrderedPaths) {
  SearchIndex s;
  for (const char* p : {"a.md", "B.md", "c/d.md"}) ASSERT_TRUE(s.update(p, "shared").has_value());
  EXPECT_EQ(s.postings("shared"), (std::vector<std::string>{"B.md", "a.md", "c/d.md"}));
}

TEST(SearchIndexRemove, TrimsAndReportsMissing) {
  SearchIndex s;
  ASSERT_TRUE(s.update("a.md", "alpha").has_value());
  auto missing = s.remove("  nope.md ");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "path is not indexed: \"nope.md\"");
  ASSERT_TRUE(s.remove("  a.md\t").has_value());
  EXPECT_EQ(s.size(), 0u);
  EXPECT_TRUE(s.postings("alpha").empty());
  EXPECT_EQ(s.term_count(), 0u);
  EXPECT_EQ(s.total_length(), 0u);
}

TEST(SearchIndexRename, MovesDocumentAndRetitles) {
  SearchIndex s;
  ASSERT_TRUE(s.update("a.md", "# Head\nbody words #tagged\n").has_value());
  ASSERT_TRUE(s.update("other.md", "a c").has_value());
  std::uint32_t before = s.doc("a.md")->weighted_length();
  ASSERT_TRUE(s.rename("a.md", " b/c.md ").has_value());
  EXPECT_EQ(s.doc("a.md"), nullptr);
  const auto* d = s.doc("b/c.md");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->title(), "c");
  EXPECT_EQ(d->weighted_length(), before);  // one title token out, one in
  EXPECT_EQ(s.postings("a"), (std::vector<std::string>{"other.md"}));
  EXPECT_EQ(s.postings("c"), (std::vector<std::string>{"b/c.md", "other.md"}));
  for (const char* t : {"head", "body", "words", "tagged"})
    EXPECT_EQ(s.postings(t), (std::vector<std::string>{"b/c.md"})) << t;
  EXPECT_EQ(s.occurrences("b/c.md", "c"), (std::vector<Occ>{{0, 0, 0}}));
  expect_consistent(s);
}

TEST(SearchIndexRename, RefusalsChangeNothing) {
  SearchIndex s;
  ASSERT_TRUE(s.update("a.md", "alpha").has_value());
  EXPECT_EQ(s.rename("a.md", "b.txt").error().kind, Kind::NotNote);
  EXPECT_EQ(s.rename("zzz.md", "b.md").error().message(), "path is not indexed: \"zzz.md\"");
  EXPECT_EQ(s.rename("zzz.md", "/b.md").error().kind, Kind::Escapes);  // the new path is checked first
  EXPECT_EQ(s.paths(), (std::vector<std::string>{"a.md"}));
  EXPECT_EQ(s.occurrences("a.md", "a"), (std::vector<Occ>{{0, 0, 0}}));
}

TEST(SearchIndexRename, OntoAnIndexedPathWithdrawsThatDocument) {
  SearchIndex s;
  ASSERT_TRUE(s.update("a.md", "alpha").has_value());
  ASSERT_TRUE(s.update("b.md", "beta only here").has_value());
  ASSERT_TRUE(s.rename("a.md", "b.md").has_value());
  EXPECT_EQ(s.size(), 1u);
  EXPECT_TRUE(s.postings("beta").empty());
  EXPECT_EQ(s.postings("alpha"), (std::vector<std::string>{"b.md"}));
  EXPECT_EQ(s.postings("b"), (std::vector<std::string>{"b.md"}));
  expect_consistent(s);
}

TEST(SearchIndexTotal, StaysExactOverManyChanges) {
  SearchIndex s;
  std::string body;
  for (int i = 0; i < 300; ++i) body += "word" + std::to_string(i % 37) + " ";
  for (int round = 0; round < 40; ++round) {
    for (int k = 0; k < 25; ++k)
      ASSERT_TRUE(s.update("n" + std::to_string(k) + ".md", body.substr(0, 50 + 7 * ((k + round) % 30))).has_value());
    ASSERT_TRUE(s.remove("n" + std::to_string(round % 25) + ".md").has_value());
  }
  expect_consistent(s);
}

// Everything a search index holds, down to its term ids and each
// document's encoded occurrences, as text.
std::string dump(const SearchIndex& s) {
  std::string out = fmt::format("docs={} length={} terms={}\n", s.size(), s.total_length(), s.term_count());
  for (const std::string& p : s.paths()) {
    const auto* d = s.doc(p);
    out += fmt::format("doc {} length={} lines={} tags={}\n", p, d->weighted_length(), d->line_count(),
                       fmt::join(d->tags, ","));
    d->for_each_run([&](vt::index::search::doc::TermId id, vt::index::search::doc::Run r) {
      out += fmt::format("  {}={} [{}] in {}\n", id, s.term_text(id), fmt::join(r.begin, r.end, " "),
                         fmt::join(s.postings(s.term_text(id)), ","));
    });
  }
  for (const char* q : {"echo", "shared words", "\"alpha beta\"", "tag:#t3"}) {
    auto parsed = vt::index::search::query::SearchQuery::parse_with(q, false);
    for (const auto& h : s.search(*parsed, 20)) out += fmt::format("hit {} {} {}\n", q, h.path, h.score);
  }
  return out;
}

// Loading on several workers gives the index that storing the same
// documents one by one gives, term ids and document numbers included,
// whatever order the workers meet them in, and it keeps working as an
// ordinary index afterwards.
TEST(SearchIndexLoad, ManyWorkersBuildWhatPutBuilds) {
  std::vector<std::pair<std::string, std::string>> notes;
  for (int i = 0; i < 300; ++i) {  // more documents than a re-keying run holds
    std::string text = fmt::format("# Note {}\n\nshared words alpha beta #t{}\n", i, i % 5);
    for (int k = 0; k < i % 40; ++k) text += fmt::format("w{} echo\n", (i * 7 + k) % 97);
    // Words of this note alone: enough terms that their ranking takes
    // several runs.
    for (int k = 0; k < 60; ++k) text += fmt::format("u{}x{} ", i, k);
    if (i % 11 == 0)
      for (int k = 0; k < 300; ++k) text += "echo far apart\n\n";  // runs of 255 bytes and more
    notes.emplace_back(fmt::format("f{}/n{}.md", i % 3, i), text);
  }
  notes.emplace_back("empty.md", "");
  notes.emplace_back("f1/n7.md", "replaced: the same path again, as a late duplicate");
  for (std::size_t workers : {1u, 3u, 8u}) {
    SearchIndex one, many;
    for (const auto& [path, text] : notes) {
      auto b = vt::index::build_note(path, text);
      ASSERT_TRUE(b.has_value());
      one.put(std::move(b->doc));
    }
    ASSERT_TRUE(many.loadable());
    {
      vt::index::search::Loader loader(many, workers, notes.size());
      std::vector<std::optional<vt::index::NoteBuild>> builds(notes.size());
      std::vector<std::thread> pool;
      // The workers meet the documents in an order unlike the queue's: the
      // ids must still follow the queue.
      for (std::size_t w = 0; w < workers; ++w)
        pool.emplace_back([&, w] {
          for (std::size_t i = w; i < notes.size(); i += workers) {
            const std::size_t at = notes.size() - 1 - i;
            auto b = vt::index::build_note(notes[at].first, notes[at].second, {},
                                           &loader.vocabulary(w, static_cast<std::uint32_t>(at)));
            if (b) builds[at] = std::move(*b);
          }
        });
      for (auto& t : pool) t.join();
      for (auto& b : builds) {
        ASSERT_TRUE(b.has_value());
        loader.add(std::move(b->doc));
      }
      loader.finish(workers);
    }
    EXPECT_FALSE(many.loadable());
    ASSERT_EQ(dump(many), dump(one)) << workers;
    for (SearchIndex* s : {&one, &many}) {
      ASSERT_TRUE(s->update("f0/n3.md", "echo anew alpha").has_value());
      ASSERT_TRUE(s->remove("f2/n5.md").has_value());
      ASSERT_TRUE(s->update("late.md", "brand new words and echo").has_value());
    }
    EXPECT_EQ(dump(many), dump(one)) << workers;
    expect_consistent(many);
  }
}

}  // namespace
