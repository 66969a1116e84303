// Invariants over real vaults: every note indexed, every link resolved or
// reported unresolved, and renames leave both indexes as a fresh build of
// the renamed vault would be.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "index/build.hpp"
#include "index/index.hpp"
#include "index/reading/path.hpp"
#include "index/search/search_index.hpp"
#include "shared_data.hpp"

namespace {

namespace fs = std::filesystem;
using vt::index::index::Index;
using vt::index::search::SearchIndex;

// Plain copy of a vault's contents, kept apart from the indexes so that a test can edit it and
// build from it again. The map keeps paths sorted, which makes the choice of notes to rename
// repeatable.
struct Vault {
  std::map<std::string, std::string> notes;  // path -> text
  std::vector<std::string> files;
};

Vault read_vault(const std::string& dir) {
  Vault v;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    std::string name = it->path().filename().string();
    // Skipping a hidden directory's own entry is not enough: the iterator would still descend into
    // it, so recursion is switched off before moving on.
    if (name.starts_with(".")) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    // Paths are relative to the vault and use forward slashes on every platform.
    std::string rel = fs::relative(it->path(), dir).generic_string();
    if (it->path().extension() == ".md") {
      // Binary mode keeps line ends as they are on disk.
      std::ifstream in(it->path(), std::ios::binary);
      v.notes[rel] = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    } else {
      v.files.push_back(rel);
    }
  }
  return v;
}

struct Built {
  Index index;
  SearchIndex search;
};

// Builds through the one-pass path (`build_note`) or through each index's
// own update; both must give the same indexes.
void build(const Vault& v, Built& b, bool one_pass = true) {
  // A failed ASSERT returns from this function only; the calling test goes on with a partly filled
  // index.
  for (const std::string& f : v.files) ASSERT_TRUE(b.index.add_file(f).has_value()) << f;
  for (const auto& [p, t] : v.notes) {
    if (one_pass) {
      auto nb = vt::index::build_note(p, t);
      ASSERT_TRUE(nb.has_value()) << p;
      b.index.insert(std::move(nb->note));
      b.search.put(std::move(nb->doc));
    } else {
      ASSERT_TRUE(b.index.update_note(p, t).has_value()) << p;
      ASSERT_TRUE(b.search.update(p, t).has_value()) << p;
    }
  }
}

// Every term's occurrences as a sorted list, so documents built in
// different orders compare equal.
std::map<vt::index::search::doc::TermId, std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint8_t>>>
occurrence_sets(const vt::index::search::doc::Doc& d) {
  std::map<vt::index::search::doc::TermId, std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint8_t>>> out;
  for (auto term : d.term_ids()) {
    auto& list = out[term];
    for (const auto& o : d.occurrence_list(term)) list.emplace_back(o.line, o.pos, o.field);
    std::sort(list.begin(), list.end());
  }
  return out;
}

// Both builds answer every question alike.
void expect_same(const Built& a, const Built& b) {
  // Stops at a difference here, because the loop below dereferences the notes that the second
  // index returns for the first one's paths.
  ASSERT_EQ(a.index.node_ids(), b.index.node_ids());
  for (std::string_view p : a.index.notes()) {
    EXPECT_EQ(*a.index.note(p), *b.index.note(p)) << p;
    EXPECT_EQ(a.index.outgoing(p), b.index.outgoing(p)) << p;
  }
  EXPECT_EQ(a.index.unresolved(), b.index.unresolved());
  EXPECT_EQ(a.index.tags(), b.index.tags());
  // The same guard for the documents dereferenced below.
  ASSERT_EQ(a.search.paths(), b.search.paths());
  EXPECT_EQ(a.search.total_length(), b.search.total_length());
  EXPECT_EQ(a.search.term_count(), b.search.term_count());
  for (const std::string& p : a.search.paths()) {
    const auto* da = a.search.doc(p);
    const auto* db = b.search.doc(p);
    EXPECT_EQ(da->weighted_length(), db->weighted_length()) << p;
    // Term ids differ between the two indexes; compare through the texts.
    auto by_text = [](const SearchIndex& s, const vt::index::search::doc::Doc& d) {
      std::map<std::string, std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint8_t>>> out;
      for (auto& [id, occs] : occurrence_sets(d)) out[std::string(s.term_text(id))] = occs;
      return out;
    };
    EXPECT_EQ(by_text(a.search, *da), by_text(b.search, *db)) << p;
  }
  for (const char* q : {"the", "spell OR damage", "\"hit points\"", "tag:spell", "section:(attack)", "path:spells"}) {
    auto parsed = vt::index::search::query::SearchQuery::parse_with(q, false);
    ASSERT_TRUE(parsed.has_value());
    // Scores are compared without a tolerance further down, and hits by position, so ranking and
    // ties must agree as well.
    auto ha = a.search.search(*parsed, 50), hb = b.search.search(*parsed, 50);
    ASSERT_EQ(ha.size(), hb.size()) << q;
    for (std::size_t i = 0; i < ha.size(); ++i) {
      EXPECT_EQ(ha[i].path, hb[i].path) << q;
      EXPECT_EQ(ha[i].score, hb[i].score) << q;
      EXPECT_EQ(ha[i].snippets, hb[i].snippets) << q;
    }
  }
}

// The parameter is the name of a folder under the shared corpora.
class RealVault : public ::testing::TestWithParam<const char*> {};

TEST_P(RealVault, EveryNoteIndexedAndEveryLinkAccountedFor) {
  const std::string dir = std::string(VT_SHARED_DIR) + "/corpora/" + GetParam();
  VT_NEED_SHARED_FOLDER(dir);
  Vault v = read_vault(dir);
  ASSERT_FALSE(v.notes.empty());
  Built b;
  build(v, b);
  ASSERT_EQ(b.index.note_count(), v.notes.size());
  ASSERT_EQ(b.search.size(), v.notes.size());
  for (const auto& [p, t] : v.notes) {
    ASSERT_NE(b.index.note(p), nullptr) << p;
    ASSERT_NE(b.search.doc(p), nullptr) << p;
  }

  std::vector<std::string> ids = b.index.node_ids();
  std::size_t unresolved = 0, resolved = 0;
  std::map<std::string, std::size_t> incoming;
  for (std::string_view p : b.index.notes())
    for (const auto& l : b.index.outgoing(p)) {
      // Each unresolved link counts once per occurrence, and unresolved() must report just as many
      // entries.
      if (!l.resolution.path) {
        ++unresolved;
        continue;
      }
      ++resolved;
      // Counts links, not linking notes: two links from one note to the same target add two, and
      // backlinks must return both.
      ++incoming[*l.resolution.path];
      // The binary search relies on node_ids() being sorted.
      EXPECT_TRUE(std::binary_search(ids.begin(), ids.end(), *l.resolution.path)) << *l.resolution.path;
    }
  EXPECT_EQ(b.index.unresolved().size(), unresolved);
  // Keeps the checks above from passing on a vault where no link resolves.
  EXPECT_GT(resolved, 0u);
  // Backlinks are the same graph seen from the other end.
  std::size_t checked = 0;
  for (const auto& [target, count] : incoming) {
    EXPECT_EQ(b.index.backlinks(target).size(), count) << target;
    // Limits the backlink check to the first 60 targets in path order.
    if (++checked == 60) break;
  }
}

TEST_P(RealVault, RenamesMatchAFreshBuild) {
  const std::string dir = std::string(VT_SHARED_DIR) + "/corpora/" + GetParam();
  VT_NEED_SHARED_FOLDER(dir);
  Vault v = read_vault(dir);
  Built live;
  build(v, live);
  // Rename a spread of notes: into another folder, to another case, and
  // onto the path of another note (whose file the caller replaced).
  std::vector<std::string> paths;
  for (const auto& [p, t] : v.notes) paths.push_back(p);
  // Receives the same renames as the live indexes, but as plain data, and is the source for the
  // fresh build.
  Vault renamed = v;
  // Renames in both indexes first, then in the plain copy. The text is copied out before the
  // erase, which would invalidate a reference to it, and the assignment replaces the text of a
  // note already at the new path.
  auto move = [&](const std::string& from, const std::string& to) {
    ASSERT_TRUE(live.index.rename_note(from, to).has_value()) << from;
    ASSERT_TRUE(live.search.rename(from, to).has_value()) << from;
    std::string text = renamed.notes.at(from);
    renamed.notes.erase(from);
    renamed.notes[to] = text;
  };
  // Takes about a dozen notes: with 100 of them the step is 8 and the indices are 0, 8, up to 96.
  // The lower bound of 1 keeps the loop advancing when there are fewer than 12 notes. The index in
  // the new name keeps notes with equal stems from colliding.
  for (std::size_t i = 0; i < paths.size(); i += std::max<std::size_t>(1, paths.size() / 12))
    move(paths[i], "moved/" + std::to_string(i) + " " + std::string(vt::index::reading::path::stem(paths[i])) + ".md");
  // This and the next move need notes that the loop left under their old paths; with 100 notes, 1,
  // 98 and 99 are untouched.
  move(paths[1], "UPPER CASE.md");
  // The target path is taken, so its former note must vanish from both indexes and the vault ends
  // up one note smaller.
  move(paths[paths.size() - 1], paths[paths.size() - 2]);

  Built fresh;
  // Uses each index's own update while the live side was built in one pass, so the comparison
  // covers both ways of building as well as the renames.
  build(renamed, fresh, false);
  expect_same(live, fresh);
}

INSTANTIATE_TEST_SUITE_P(Corpora, RealVault,
                         ::testing::Values("kepano-vault", "dnd-srd", "foam-docs", "dendron-vault"),
                         [](const auto& info) {
                           // As a std::string the parameter compares by text, not by pointer. The
                           // names are mapped because GoogleTest does not accept hyphens in a test
                           // name suffix.
                           const std::string p = info.param;
                           return p == "dnd-srd" ? "reference" : p == "foam-docs" ? "documentation"
                                                               : p == "dendron-vault" ? "hierarchical"
                                                                                      : "personal";
                         });

}  // namespace
