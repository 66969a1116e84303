// Renames keep links working: on a fixture holding every link form, written
// from notes at several depths, and on the real vaults, every link that
// resolved before a note or folder rename resolves afterwards to the same
// (moved) file, and no byte outside the link targets changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "index/search/query.hpp"
#include "vault/folders.hpp"
#include "markdown/document.hpp"
#include "shared_data.hpp"
#include "vault_fixture.hpp"

namespace fs = std::filesystem;
using engine::vault::session::Session;
using fixture::TempVault;

namespace {

using Moves = std::map<std::string, std::string>;

// Where a path lives after the rename; a path that did not move maps to itself.
std::string moved(const Moves& moves, const std::string& path) {
  auto it = moves.find(path);
  return it == moves.end() ? path : it->second;
}

// A note's text with every link and every definition's destination cut
// out: what a rename must leave as it was.
std::string skeleton(const Session& s, std::string_view path) {
  const auto* n = s.index.note(path);
  // An unknown note, or one held without its text, gives an empty skeleton, so two of those
  // compare equal.
  if (!n || !n->text) return {};
  const std::string& text = *n->text;
  // Byte ranges to leave out. Links come from the index, definitions from a new parse of the text,
  // since a rename rewrites those too.
  std::vector<std::pair<std::size_t, std::size_t>> cut;
  for (const auto& l : n->links) cut.emplace_back(l.range.start, l.range.end);
  for (const auto& d : markdown::parse(text).definitions) cut.emplace_back(d.start, d.end);
  std::sort(cut.begin(), cut.end());
  std::string out;
  std::size_t at = 0;
  for (const auto& [a, b] : cut) {
    // Sorting by start puts an outer link before one nested in it. With [0,30) cut, `at` is 30 and
    // a nested [3,10) is skipped.
    if (b <= at) continue;  // inside a link already cut
    // If a range starts before `at`, a partial overlap, nothing is copied; the unsigned `a - at`
    // would wrap round to a huge length.
    out.append(text, at, a > at ? a - at : 0);
    // A marker for each cut keeps the position of links in the comparison: a link lost, added or
    // shifted across text changes the skeleton.
    out += "\x01";
    at = std::max(at, b);
  }
  out.append(text, at, std::string::npos);
  return out;
}

// Holds its own strings, keyed by the paths from before the rename, so it stays valid while the
// session changes its index.
struct Snapshot {
  // note -> the resolution of each of its links, in document order
  std::map<std::string, std::vector<std::optional<std::string>>> links;
  std::map<std::string, std::string> skeletons;
};

Snapshot snapshot(const Session& s) {
  Snapshot out;
  for (auto path : s.index.notes()) {
    const auto* n = s.index.note(path);
    auto& list = out.links[std::string(path)];
    // An unresolved link is stored as an empty optional, not dropped, so that position i still
    // means link i of the note.
    for (const auto& l : n->links) list.push_back(s.index.resolve_parts(path, n->target(l), n->subpath(l), l.kind).path);
    out.skeletons[std::string(path)] = skeleton(s, path);
  }
  return out;
}

// Checks the session after a rename against the snapshot before it; each
// failure names the note and the link.
void expect_links_follow(const Snapshot& before, const Session& after, const Moves& moves,
                         const std::string& what) {
  // Counts the links really compared, so that a vault without resolved links cannot pass
  // unnoticed.
  std::size_t checked = 0;
  for (const auto& [path, targets] : before.links) {
    const std::string now = moved(moves, path);
    const auto* n = after.index.note(now);
    // A failed ASSERT leaves only this function; the calling test goes on with its next checks.
    ASSERT_NE(n, nullptr) << what << ": " << now;
    // Links are matched by position below, so the counts have to agree before any is indexed.
    ASSERT_EQ(n->links.size(), targets.size()) << what << ": " << now;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      // A link that led nowhere before has no file to follow.
      if (!targets[i]) continue;
      const auto& l = n->links[i];
      // Resolved from the note's new path, because a relative link means something else once its
      // own note has moved.
      const auto got = after.index.resolve_parts(now, n->target(l), n->subpath(l), l.kind).path;
      EXPECT_EQ(got, moved(moves, *targets[i])) << what << ": " << now << " link " << i << " `" << n->target(l) << "`";
      ++checked;
    }
    EXPECT_EQ(skeleton(after, now), before.skeletons.at(path)) << what << ": " << now;
  }
  EXPECT_GT(checked, 0u) << what;
}

// What a session learned from its notes, by note: the record, the passages
// and term lists of knowledge, the linter's vote and words; with the counts
// the knowledge index and vocabulary keep over all notes, and the hits of a
// few searches.
struct Learned {
  std::map<std::string, vt::index::model::NoteInfo> records;
  std::map<std::string, std::vector<::knowledge::index::Meta>> passages;
  std::map<std::string, std::optional<::knowledge::vocab::TermLists>> lists;
  std::map<std::string, std::pair<::lint::style::Vote, std::vector<std::string>>> lint;
  std::map<std::string, std::pair<std::uint64_t, std::uint32_t>> term_counts;  // index df, vocab df
  std::vector<std::uint64_t> totals;
  std::vector<std::uint64_t> vocab_totals;
  std::vector<std::pair<std::string, float>> hits;
  // Set when the vocabulary has reached either of its budgets, in which case its contents are not
  // comparable between sessions.
  bool vocab_full = false;
  bool operator==(const Learned&) const = default;
};

Learned learned(const Session& s, const std::vector<std::string>& queries) {
  Learned out;
  const auto& k = s.knowledge;
  for (auto path : s.index.notes()) out.records.emplace(path, *s.index.note(path));
  for (const auto& path : k.index.paths()) out.passages[path] = k.index.passages(path);
  for (const auto& path : k.vocab.paths()) {
    out.lists[path] = k.vocab.lists(path);
    for (const auto& list : *out.lists[path]) {
      // A term found in several notes is written again with the same two counts, as both are
      // totals over all notes. Terms in no note's list are not looked at.
      for (const auto& t : list) out.term_counts[t] = {k.index.df(t), k.vocab.df(t)};
    }
  }
  out.totals = {k.index.passage_count(), k.index.total_length(), s.search.size()};
  out.vocab_totals = {k.vocab.term_count(), k.vocab.pair_count(), k.vocab.passage_count()};
  out.vocab_full = k.vocab.term_count() >= ::knowledge::vocab::kMaxTerms ||
                   k.vocab.pair_count() >= ::knowledge::vocab::kMaxPairs;
  for (const auto& [path, note] : s.lint.notes) {
    auto& [vote, words] = out.lint[path];
    vote = note.vote();
    // Ids index this session's word table, and another session may number the same words
    // differently. The words themselves are compared, sorted so that numbering plays no part.
    for (auto id : s.lint.words_of(note)) words.emplace_back(s.lint.words[id]);
    std::sort(words.begin(), words.end());
  }
  for (const auto& q : queries) {
    auto query = vt::index::search::query::SearchQuery::parse_with(q, false);
    // A query that does not parse adds no hits, for both sessions alike.
    if (!query) continue;
    for (const auto& h : s.search.search(*query, 50)) out.hits.emplace_back(h.path, h.score);
  }
  return out;
}

// The session after a rename knows what a fresh open of the vault learns.
void expect_learned_as_fresh(const Session& s, const TempVault& v, const std::vector<std::string>& queries,
                             const std::string& what) {
  // Opened on the same folder, so it learns only from what the rename left on disk.
  auto fresh = v.open_read_only();
  const Learned now = learned(s, queries);
  const Learned want = learned(fresh, queries);
  // Compared part by part, so a failure shows which index went out of step.
  EXPECT_EQ(now.records, want.records) << what;
  EXPECT_EQ(now.passages, want.passages) << what;
  EXPECT_EQ(now.lint, want.lint) << what;
  EXPECT_EQ(now.totals, want.totals) << what;
  // A vocabulary that reached its budget depends on the order the notes
  // came in.
  if (!want.vocab_full) {
    EXPECT_EQ(now.lists, want.lists) << what;
    EXPECT_EQ(now.term_counts, want.term_counts) << what;
    EXPECT_EQ(now.vocab_totals, want.vocab_totals) << what;
  }
  EXPECT_EQ(now.hits, want.hits) << what;
  // Two empty lists would be equal as well; at least one query has to find something.
  EXPECT_FALSE(now.hits.empty()) << what;
}

// Maps each indexed path under `from` to its place under `to`. Call it before the rename, while
// the index still holds the old paths. For `proj` to `archive/2024/proj`, `proj/deep/q.md` maps to
// `archive/2024/proj/deep/q.md`.
Moves folder_moves(const Session& s, const std::string& from, const std::string& to) {
  Moves out;
  for (const auto& id : s.index.node_ids()) {
    if (engine::vault::folders::is_below(id, from)) out.emplace(id, engine::vault::folders::moved_path(id, from, to));
  }
  return out;
}

// Every link form, from notes at the root, one and two folders down, and
// inside the folders that move.
void write_link_forms(const TempVault& v) {
  // `{REL}` is replaced by the way up to the root. The whole string goes through fmt, so any other
  // brace added here would be taken as a field. In the table row the bar is escaped, as a bare one
  // would end the cell.
  const std::string forms =
      "wiki [[p]] [[p.md]] [[proj/p]] [[/proj/p]] [[p#Head|shown]] [[proj/p#^blk]]\n"
      "embed ![[p]] ![[proj/p|300]] ![[pic.png]]\n"
      "| table | [[p\\|cell]] | [[proj/p\\|other]] |\n"
      "|---|---|---|\n"
      "md [a]({REL}proj/p.md) [b](/proj/p.md) [c]({REL}proj/p.md#head \"Title\") [d](<{REL}proj/p.md>)\n"
      "md [e]({REL}proj/deep/q.md) [f]({REL}proj/img/pic.png) [g](p.md)\n"
      "ref [docs][t] and [t] and [[p]] paired\n"
      "relative wiki [[{REL}proj/p]]\n"
      "\n"
      "[t]: {REL}proj/p.md \"Proj\"\n"
      "[p]: {REL}proj/p.md\n";
  // Depth 0 gives `proj/p.md`, depth 2 gives `../../proj/p.md`: the same file, seen from a note
  // that many folders down.
  auto at_depth = [&](int depth) {
    std::string rel;
    for (int i = 0; i < depth; ++i) rel += "../";
    // `fmt::runtime` is needed because the format is a run-time string, which fmt cannot check
    // while compiling.
    return fmt::format(fmt::runtime(forms), fmt::arg("REL", rel));
  };
  // These links start inside the folder that moves: some lead out of it and need a new way up,
  // others stay within it.
  v.write("proj/p.md", "# Head\ntext ^blk\nback [up](../root.md) and [[root]] and [sib](deep/q.md) [self](p.md)\n");
  v.write("proj/deep/q.md", "# Q\n[to p](../p.md) [[../p]] [root](../../root.md) [out](../../other/o.md)\n");
  v.write("proj/img/pic.png", "png");
  v.write("root.md", at_depth(0));
  v.write("a/one.md", at_depth(1));
  v.write("a/b/two.md", at_depth(2));
  // The reverse direction: a note outside pointing into the nested folder.
  v.write("other/o.md", "[[proj/deep/q]] [q](../proj/deep/q.md) [q2](/proj/deep/q.md)\n");
}

}  // namespace

TEST(RenameLinks, EveryLinkFormFollowsNoteAndFolderRenames) {
  struct Case {
    bool folder;
    const char* from;
    const char* to;
  };
  const Case cases[] = {
      {false, "proj/p.md", "proj/renamed.md"},       // same folder, new name
      {false, "proj/p.md", "elsewhere/deeper/p.md"}, // same name, other folder
      {false, "proj/deep/q.md", "q.md"},             // out to the root: its own relative links follow
      {false, "a/one.md", "x/y/z/one.md"},           // a linking note moves down
      {true, "proj", "proj2"},
      {true, "proj", "archive/2024/proj"},
      {true, "a", "z"},                              // a folder of linking notes
      {true, "proj/deep", "deep"},
  };
  // Each case gets its own vault, so no rename sees the results of another.
  for (const auto& c : cases) {
    TempVault v;
    write_link_forms(v);
    auto s = v.open();
    // Unresolved links are skipped by `expect_links_follow`, so the fixture has to start with
    // none. The message is only evaluated on failure, when the list is not empty.
    ASSERT_TRUE(s.index.unresolved().empty()) << s.index.unresolved().front().source << " "
                                               << s.index.unresolved().front().target;
    // Snapshot and moves both read the index, so they have to be taken before the rename changes
    // it.
    const Snapshot before = snapshot(s);
    const std::string what = fmt::format("{} -> {}", c.from, c.to);
    Moves moves = c.folder ? folder_moves(s, c.from, c.to) : Moves{{c.from, c.to}};
    auto r = c.folder ? s.rename_folder(c.from, c.to, true) : s.rename_note(c.from, c.to, true);
    ASSERT_TRUE(r.has_value()) << what << ": " << r.error().message();
    expect_links_follow(before, s, moves, what);
    EXPECT_TRUE(s.index.unresolved().empty()) << what;
    // What was written is what a fresh open reads.
    auto fresh = v.open_read_only();
    // The same old snapshot again, now against an index built from the files alone.
    expect_links_follow(before, fresh, moves, what + " (reopened)");
    // The words include pieces of the new names, so a search index that kept an old path or title
    // has a chance to show.
    expect_learned_as_fresh(s, v, {"wiki", "proj2", "renamed", "deeper", "archive"}, what);
  }
}

TEST(RenameLinks, MarkdownLinksFromSubfoldersStayRelative) {
  TempVault v;
  v.write("proj/p.md", "p");
  v.write("sub/a.md", "[rel](../proj/p.md) [abs](/proj/p.md) [deep](../proj/p.md#x 'T')\n");
  auto s = v.open();
  ASSERT_TRUE(s.rename_folder("proj", "proj2", true).has_value());
  // Each link keeps its style: relative stays relative, a leading slash stays, and the heading and
  // quoted title are untouched.
  EXPECT_EQ(v.read("sub/a.md"), "[rel](../proj2/p.md) [abs](/proj2/p.md) [deep](../proj2/p.md#x 'T')\n");
  ASSERT_TRUE(s.rename_note("proj2/p.md", "sub/p b.md", true).has_value());
  // The target now sits beside the linking note, so the way up shrinks to `./`. The space in the
  // name is written as `%20`.
  EXPECT_EQ(v.read("sub/a.md"), "[rel](./p%20b.md) [abs](/sub/p%20b.md) [deep](./p%20b.md#x 'T')\n");
  EXPECT_TRUE(s.index.unresolved().empty());
}

TEST(RenameLinks, AWikiLinkPairedWithADefinitionCountsOnceAndIsRewrittenOnce) {
  TempVault v;
  v.write("templates.md", "t");
  v.write("a.md", "See [[templates]].\n\n[templates]: templates.md \"Note Templates\"\n");
  auto s = v.open();
  // The inner `[templates]` also matches the definition below it, but the text counts as one link.
  EXPECT_EQ(s.index.backlinks("templates.md").size(), 1u);
  auto r = s.rename_note("templates.md", "docs/templates-new.md", true);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  // The wiki link was a bare name and stays one; the definition was a path and gets the new
  // folder.
  EXPECT_EQ(v.read("a.md"), "See [[templates-new]].\n\n[templates]: docs/templates-new.md \"Note Templates\"\n");
  auto f = s.rename_folder("docs", "guide", true);
  ASSERT_TRUE(f.has_value()) << f.error().message();
  // The file name did not change, so only the definition's path is touched.
  EXPECT_EQ(v.read("a.md"), "See [[templates-new]].\n\n[templates]: guide/templates-new.md \"Note Templates\"\n");
}

TEST(RenameLinks, AReferenceLinkFollowsThroughItsDefinition) {
  TempVault v;
  v.write("templates.md", "t");
  v.write("n/a.md", "See the [docs][t], [t][] and [t].\n\n[t]: <../templates.md> 'Title'\n[u]: ../templates.md\n");
  auto s = v.open();
  // One for each of the three reference forms. The definitions are not links, and `[u]` is used by
  // none.
  EXPECT_EQ(s.index.backlinks("templates.md").size(), 3u);
  auto r = s.rename_note("templates.md", "my notes/t.md", true);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  // Only the definitions change, the unused `[u]` included. Angle brackets and quote style stay,
  // and the space is escaped even inside the brackets.
  EXPECT_EQ(v.read("n/a.md"),
            "See the [docs][t], [t][] and [t].\n\n[t]: <../my%20notes/t.md> 'Title'\n[u]: ../my%20notes/t.md\n");
  EXPECT_EQ(s.index.backlinks("my notes/t.md").size(), 3u);
  EXPECT_TRUE(s.index.unresolved().empty());
}

TEST(RenameLinks, TableCellsKeepTheirEscapedBar) {
  TempVault v;
  v.write("Old.md", "o");
  v.write("t.md", "| a | b |\n|---|---|\n| [[Old\\|Shown]] | ![[Old\\|20]] |\n");
  auto s = v.open();
  ASSERT_TRUE(s.rename_note("Old.md", "New.md", true).has_value());
  // Dropping the backslash would let the bar split the cell.
  EXPECT_EQ(v.read("t.md"), "| a | b |\n|---|---|\n| [[New\\|Shown]] | ![[New\\|20]] |\n");
}

namespace {

// Works on a copy, since the renames write to the files. `fs::copy` throws if the corpus cannot be
// copied.
void copy_corpus(const std::string& name, const TempVault& v) {
  fs::copy(fs::path(VT_SHARED_DIR) / "corpora" / name, v.root(), fs::copy_options::recursive);
}

// The folder holding the most notes below the root, or "" when there is none.
std::string busiest_folder(const Session& s) {
  std::map<std::string, std::size_t> count;
  for (auto p : s.index.notes()) {
    // Counts by top-level folder, so `a/b/two.md` adds to `a`. A note at the root has no slash and
    // is not counted.
    const auto slash = p.find('/');
    if (slash != std::string_view::npos) ++count[std::string(p.substr(0, slash))];
  }
  std::string best;
  std::size_t most = 0;
  for (const auto& [f, n] : count) {
    // Strictly greater over a sorted map: on a tie the first name in order wins, so the choice is
    // the same each run.
    if (n > most) {
      most = n;
      best = f;
    }
  }
  return best;
}

// The note with the most backlinks, or "" when no note is linked; the first one listed wins a tie.
std::string most_linked(const Session& s) {
  std::string best;
  std::size_t most = 0;
  for (auto p : s.index.notes()) {
    const auto n = s.index.backlinks(p).size();
    if (n > most) {
      most = n;
      best = std::string(p);
    }
  }
  return best;
}

}  // namespace

class CorpusRenames : public ::testing::TestWithParam<const char*> {};

TEST_P(CorpusRenames, EveryResolvedLinkStillResolvesToTheMovedNote) {
  const std::string name = GetParam();
  VT_NEED_SHARED_FOLDER(fs::path(VT_SHARED_DIR) / "corpora" / name);
  // Step 0 renames the most linked note, step 1 renames a folder in place, step 2 moves it one
  // level down. Each starts from a new copy.
  for (int step = 0; step < 3; ++step) {
    TempVault v;
    copy_corpus(name, v);
    // Several workers: the notes are written and taken into the indexes at
    // the same time.
    auto s = v.open(4);
    const Snapshot before = snapshot(s);
    Moves moves;
    // Starts as a success with an empty report, so each branch has to assign it before it is
    // checked.
    std::expected<engine::vault::notes::RenameReport, engine::error::Error> r;
    std::string what;
    if (step == 0) {
      const std::string from = most_linked(s);
      ASSERT_FALSE(from.empty());
      what = from + " -> moved/deeper/renamed note.md";
      moves = {{from, "moved/deeper/renamed note.md"}};
      r = s.rename_note(from, "moved/deeper/renamed note.md", true);
    } else {
      const std::string from = busiest_folder(s);
      if (from.empty()) continue;  // a flat vault: nothing to move
      // One name gains a space, which Markdown links have to escape; the other keeps the name but
      // changes the depth, which alters relative links.
      const std::string to = step == 1 ? from + " renamed" : "nested/" + from;
      what = from + " -> " + to;
      moves = folder_moves(s, from, to);
      r = s.rename_folder(from, to, true);
    }
    ASSERT_TRUE(r.has_value()) << name << " " << what << ": " << r.error().message();
    expect_links_follow(before, s, moves, name + " " + what);
    auto fresh = v.open_read_only();
    expect_links_follow(before, fresh, moves, name + " " + what + " (reopened)");
    // `expect_learned_as_fresh` demands at least one hit, so the queries need a word that the
    // corpus really holds.
    expect_learned_as_fresh(s, v, {"renamed", "moved", "deeper", "nested", "the"}, name + " " + what);
  }
}

INSTANTIATE_TEST_SUITE_P(Corpora, CorpusRenames,
                         ::testing::Values("kepano-vault", "dnd-srd", "foam-docs", "dendron-vault"),
                         [](const auto& info) {
                           // Googletest allows no hyphen in these names, so the folder names
                           // cannot serve directly. A new corpus needs a branch of its own: the
                           // last one would name it `personal` again, and names have to be unique.
                           const std::string p = info.param;
                           return p == "dnd-srd" ? "reference" : p == "foam-docs" ? "documentation"
                                                               : p == "dendron-vault" ? "hierarchical"
                                                                                      : "personal";
                         });
