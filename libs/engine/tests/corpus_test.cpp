// Opening real vaults: every note indexed, the same indexes whatever the
// number of workers, a rename that a fresh open agrees with, and a first
// search that answers as the whole index.
#include <gtest/gtest.h>

#include "command_runner.hpp"
#include "shared_data.hpp"
#include "vault_fixture.hpp"

namespace fs = std::filesystem;
using engine::vault::session::Session;
using fixture::TempVault;

namespace {

const std::vector<std::string> kQueries = {"the", "spell", "note", "daily", "link", "tag:#project"};

std::size_t visible_notes(const fs::path& root) {
  std::size_t n = 0;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename().string().starts_with(".")) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && engine::vault::session::is_markdown(it->path().filename().string())) ++n;
  }
  return n;
}

fs::path corpus_dir(const std::string& name) { return fs::path(VT_SHARED_DIR) / "corpora" / name; }

void copy_corpus(const std::string& name, const TempVault& v) {
  fs::copy(corpus_dir(name), v.root(), fs::copy_options::recursive);
}

// The search index down to its term ids: every document's terms with their
// encoded occurrences and the documents holding each.
std::string search_picture(const engine::vault::session::Session& s) {
  std::string out;
  for (const auto& p : s.search.paths()) {
    const auto* d = s.search.doc(p);
    out += fmt::format("doc {} length={} lines={} tags={}\n", p, d->weighted_length(), d->line_count(),
                       fmt::join(d->tags, ","));
    d->for_each_run([&](vt::index::search::doc::TermId id, vt::index::search::doc::Run r) {
      out += fmt::format("  {} {} [{}] {}\n", id, s.search.term_text(id), fmt::join(r.begin, r.end, " "),
                         s.search.postings_len(s.search.term_text(id)));
    });
  }
  return out;
}

}  // namespace

TEST(Corpus, OneWorkerAndManyBuildTheSameIndexes) {
  for (const char* name : {"kepano-vault", "dnd-srd", "foam-docs", "dendron-vault"}) {
    VT_NEED_SHARED_FOLDER(corpus_dir(name));
    TempVault v;
    copy_corpus(name, v);
    auto one = v.open_read_only(1);
    auto many = v.open_read_only(8);
    EXPECT_EQ(one.index.note_count(), visible_notes(v.root())) << name;
    EXPECT_EQ(one.problems, many.problems) << name;
    EXPECT_EQ(fixture::picture(one, kQueries), fixture::picture(many, kQueries)) << name;
    EXPECT_EQ(search_picture(one), search_picture(many)) << name;
  }
}

TEST(Corpus, RenameThenReopenGivesTheSameIndexes) {
  for (const char* name : {"kepano-vault", "dnd-srd", "foam-docs", "dendron-vault"}) {
    VT_NEED_SHARED_FOLDER(corpus_dir(name));
    TempVault v;
    copy_corpus(name, v);
    std::string after;
    {
      auto s = v.open(0);
      // The note with the most inbound links.
      std::string best;
      std::size_t most = 0;
      for (auto p : s.index.notes()) {
        auto n = s.index.backlinks(p).size();
        if (n > most) {
          most = n;
          best = std::string(p);
        }
      }
      ASSERT_FALSE(best.empty()) << name;
      auto r = s.rename_note(best, "moved/Renamed note.md", true);
      ASSERT_TRUE(r.has_value()) << name << ": " << r.error().message();
      EXPECT_FALSE(r->rewritten.empty());
      EXPECT_EQ(s.index.backlinks("moved/Renamed note.md").size(), most) << name;
      after = fixture::picture(s, kQueries);
    }
    auto fresh = v.open_read_only(0);
    EXPECT_EQ(fixture::picture(fresh, kQueries), after) << name;
  }
}

namespace {

struct Query {
  std::string text;
  int limit;
  bool match_case;
};

const std::vector<Query> kFirstQueries = {
    {"the", 200, false},
    {"spell damage", 20, false},
    {"\"hit points\"", 50, false},
    {"\"the note\" OR link", 200, false},
    {"spell OR daily OR zzqxv", 200, false},
    {"the -spell", 200, false},
    {"note -\"the note\" -tag:project", 200, false},
    {"tag:project", 200, false},
    {"path:zz-extra", 20, false},
    {"file:title the", 20, false},
    {"line:(hit points)", 200, false},
    {"section:(spell text)", 200, false},
    {"block:(the note)", 20, false},
    {"task:(the task) OR task-todo:spell OR task-done:the", 200, false},
    {"Spell", 200, true},
    {"match-case: \"Hit Points\"", 20, false},
    {"zzqxv", 20, false},
    {"the zzqxv", 20, false},
    {"spell -zzqxv", 1, false},
    {"zzcutword", 20, false},
    {"the", 0, false},
};

// The corpus with three notes more: one past the indexed size, one that is
// not UTF-8, and one with every field.
void copy_corpus_with_extras(const std::string& name, const TempVault& v) {
  copy_corpus(name, v);
  std::string big;
  while (big.size() < vt::index::search::MAX_INDEXED_BYTES) big += "filler words for the size, the spell\n";
  v.write("zz-extra/Big.md", big + "spell zzcutword\n");
  v.write("zz-extra/bad.md", "spell \xff\xfe the\n");
  v.write("zz-extra/Spell Title.md",
          "---\ntags: [Project/Sub]\n---\n# Hit Points heading\nSpell text #project\n\n- [ ] the task spell\n");
}

json::Value search_params(const Query& q) { return {{"query", q.text}, {"limit", q.limit}, {"match_case", q.match_case}}; }

}  // namespace

// A search on a session that has built nothing reads only the query's own
// words; every answer must be the one the whole index gives, and the
// session must stay unbuilt for the next command.
TEST(Corpus, FirstSearchAnswersAsTheWholeIndex) {
  const auto& queries = kFirstQueries;
  for (const char* name : {"kepano-vault", "dnd-srd", "foam-docs", "dendron-vault"}) {
    VT_NEED_SHARED_FOLDER(corpus_dir(name));
    TempVault v;
    copy_corpus_with_extras(name, v);
    auto eager = v.open_read_only(4);
    fixture::Runner eager_run(eager);
    for (std::size_t k = 0; k < queries.size(); ++k) {
      const auto& q = queries[k];
      const json::Value params = search_params(q);
      auto lazy = Session::open_read_only(v.root(), k % 2 ? 4 : 1, engine::vault::session::Indexing::OnFirstUse);
      ASSERT_TRUE(lazy.has_value());
      fixture::Runner lazy_run(*lazy);
      EXPECT_EQ(lazy_run.ok("search", params), eager_run.ok("search", params)) << name << ": " << q.text;
      EXPECT_TRUE(lazy->indexes_deferred() && lazy->search.loadable()) << name << ": " << q.text;
      // The next search builds the index and answers alike.
      if (k == 0) {
        EXPECT_EQ(lazy_run.ok("search", params), eager_run.ok("search", params)) << name;
        EXPECT_FALSE(lazy->search.loadable()) << name;
      }
    }
  }
}

// A session building in the background answers searches from the search
// index before the note index is taken over (a regular expression waits for
// both), then the rest as the whole build; every answer is an eager open's.
TEST(Corpus, BackgroundSearchAnswersAsTheWholeIndex) {
  std::size_t first = 0;
  for (const char* name : {"kepano-vault", "dnd-srd", "foam-docs", "dendron-vault"}) {
    VT_NEED_SHARED_FOLDER(corpus_dir(name));
    TempVault v;
    copy_corpus_with_extras(name, v);
    auto eager = v.open_read_only(4);
    auto lazy = Session::open_read_only(v.root(), 4, engine::vault::session::Indexing::OnFirstUse);
    ASSERT_TRUE(lazy.has_value());
    lazy->index_in_background();
    fixture::Runner eager_run(eager), lazy_run(*lazy);
    // Each corpus meets a different query first.
    first = (first + 5) % kFirstQueries.size();
    for (std::size_t k = 0; k < kFirstQueries.size(); ++k) {
      const json::Value params = search_params(kFirstQueries[(first + k) % kFirstQueries.size()]);
      EXPECT_EQ(lazy_run.ok("search", params), eager_run.ok("search", params)) << name << ": " << params.dump();
    }
    EXPECT_EQ(lazy->index.note_count(), 0u) << name;
    EXPECT_EQ(lazy->problems, eager.problems) << name;
    const json::Value regex = {{"query", "/spell\\w*/"}, {"limit", 200}};
    EXPECT_EQ(lazy_run.ok("search", regex), eager_run.ok("search", regex)) << name;
    EXPECT_EQ(lazy_run.ok("vault.info"), eager_run.ok("vault.info")) << name;
    EXPECT_EQ(fixture::picture(*lazy, kQueries), fixture::picture(eager, kQueries)) << name;
    EXPECT_EQ(lazy->problems, eager.problems) << name;
    EXPECT_EQ(lazy->index.files(), eager.index.files()) << name;
  }
}
