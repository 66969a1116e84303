// Opening real vaults: every note indexed, the same indexes whatever the
// number of workers, and a rename that a fresh open agrees with.
#include <gtest/gtest.h>

#include "shared_data.hpp"
#include "vault_fixture.hpp"

namespace fs = std::filesystem;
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
