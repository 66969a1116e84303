/*
 * Tests a vault session through its public fields. They cover what opening queues and reads,
 * indexing in steps, the log and conflict lists, changes made on disk behind the session, settings
 * taken over, and indexes built on first use. Most tests write files through TempVault, open a
 * session and look at it. Tests that need an unfinished scan build the session with
 * Session::with_vault, which leaves the notes queued, and may then drive index_step themselves.
 * The two FirstUse tests send the same commands to an eager and a lazy session over equal folders
 * and require equal replies.
 */
#include "engine/vault/session.hpp"

#include <gtest/gtest.h>

#include "command_runner.hpp"
#include "vault_fixture.hpp"

using engine::vault::indexing::Budget;
using engine::vault::session::Session;
using fixture::TempVault;

TEST(Open, EmptyVault) {
  TempVault v;
  auto s = v.open();
  EXPECT_EQ(s.scan.total, 0u);
  EXPECT_TRUE(s.scan.finished);
  EXPECT_EQ(s.index.note_count(), 0u);
  EXPECT_TRUE(s.problems.empty());
  EXPECT_TRUE(s.knowledge.built_at.has_value());
}

TEST(Open, NotesAreQueuedByEndingAndNewestFirst) {
  TempVault v;
  v.write("b.md", "b");
  v.write("a.MD", "a");
  v.write("c.Md", "c");
  v.write("undated.md", "u");
  v.write("x.mdx", "x");
  v.write("md", "y");
  v.touch("a.MD", 1000);
  v.touch("b.md", 2000);
  v.touch("c.Md", 2000);
  v.touch("undated.md", 500);
  // Going through with_vault keeps the queue full; v.open() would return with the scan already run
  // and nothing left to compare.
  auto s = Session::with_vault(*vault::Vault::open_read_only(v.root()), {});
  EXPECT_EQ(std::vector<std::string>(s.scan.queue.begin(), s.scan.queue.end()),
            (std::vector<std::string>{"b.md", "c.Md", "a.MD", "undated.md"}));
  std::vector<std::string> files;
  for (auto f : s.index.files()) files.emplace_back(f);
  EXPECT_EQ(files, (std::vector<std::string>{"md", "x.mdx"}));
  EXPECT_EQ(s.index.note_count(), 0u);  // building indexes nothing
}

TEST(Open, ReadOnlyIgnoresTheLockReadWriteDoesNot) {
  TempVault v;
  // This local must outlive the calls below, since the vault stays locked only while the first
  // session is alive.
  auto writer = v.open();
  EXPECT_NO_THROW(v.open_read_only());
  auto second = Session::open_with(v.root(), {});
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().code(), "vault_error");
  // Only the start of the message is compared, because what follows names the locking process and
  // changes from run to run.
  EXPECT_TRUE(second.error().message().starts_with("vault: the vault is locked by process"));
}

// The file is taken whole or treated as empty. An unknown key such as "other" is tolerated and a
// note with an empty list is dropped, which leaves one entry out of two. Text after the document
// or a repeated key voids everything, even the entries that read well.
TEST(Open, LintStateIsReadWithinItsBound) {
  TempVault v;
  v.write(".vellumtide/lint-state.json", R"({"dismissed":{"a.md":["r1","r2"],"b.md":[]},"other":1})");
  EXPECT_EQ(v.open_read_only().lint.dismissed.size(), 1u);
  v.write(".vellumtide/lint-state.json", R"({"dismissed":{"a.md":["r1"]}} trailing)");
  EXPECT_TRUE(v.open_read_only().lint.dismissed.empty());
  v.write(".vellumtide/lint-state.json", R"({"dismissed":{"a.md":["r1"]},"dismissed":{}})");
  EXPECT_TRUE(v.open_read_only().lint.dismissed.empty());
  // Exactly 4 MiB is read; one byte more is ignored.
  std::string body = R"({"dismissed":{"a.md":["r"]}})";
  // The 28-byte body is followed by 4194276 spaces. Spaces after a JSON document are legal, so the
  // size is the only thing that differs between the accepted and the ignored file.
  std::string padded = body + std::string(4194304 - body.size(), ' ');
  v.write(".vellumtide/lint-state.json", padded);
  EXPECT_EQ(v.open_read_only().lint.dismissed.size(), 1u);
  v.write(".vellumtide/lint-state.json", padded + " ");
  EXPECT_TRUE(v.open_read_only().lint.dismissed.empty());
}

TEST(Open, UnreadableNotesBecomeProblems) {
  TempVault v;
  v.write("good.md", "# Good");
  // The explicit length and the bytes ff fe give a note that can never be valid UTF-8, whatever
  // follows.
  v.write("bad.md", std::string("\xff\xfe", 2));
  auto s = v.open();
  EXPECT_EQ(s.index.note_count(), 1u);
  ASSERT_EQ(s.problems.size(), 1u);
  EXPECT_TRUE(s.problems[0].starts_with("bad.md: vault: bad.md is not valid UTF-8")) << s.problems[0];
  // The scan counts notes dealt with, not notes indexed: two are done although only good.md
  // reached the index.
  EXPECT_EQ(s.scan.done, 2u);
}

// A budget of zero still lets one note through, so a caller that keeps stepping always gets to the
// end. A note deleted after it was queued counts as done but is neither indexed nor reported:
// three done, two indexed, no problems. Both worker counts must give the same numbers, so the
// extra workers may not take more than the budget allows.
TEST(IndexStep, ZeroBudgetIndexesOneNoteAndVanishedNotesAreNoProblem) {
  for (std::size_t workers : {1u, 4u}) {
    TempVault v;
    v.write("a.md", "a");
    v.write("b.md", "b");
    v.write("c.md", "c");
    auto s = Session::with_vault(*vault::Vault::open_read_only(v.root()), {});
    s.set_workers(workers);
    // The name is taken from the queue because the order depends on file times, which this test
    // does not set.
    std::filesystem::remove(v.root() / s.scan.queue.back());
    auto p = s.index_step(Budget{0, 0});
    EXPECT_EQ(p.done, 1u);
    EXPECT_FALSE(p.finished);
    // The loop ends only because each step makes progress; a step that did nothing on a zero
    // budget would hang the test here.
    while (!s.index_step(Budget{0, 0}).finished) {
    }
    EXPECT_EQ(s.scan.done, 3u);
    EXPECT_EQ(s.index.note_count(), 2u);
    EXPECT_TRUE(s.problems.empty());
  }
}

// Pausing wins over the budget: even an unlimited step does nothing. Once resumed, a scan with an
// empty queue has no note left to trigger its end, so the step itself must mark it finished and
// build the knowledge, again on a zero budget.
TEST(IndexStep, EmptyUnfinishedScanCompletesAtOnceAndPauseHolds) {
  TempVault v;
  v.write("a.md", "a");
  auto s = Session::with_vault(*vault::Vault::open_read_only(v.root()), {});
  s.scan.paused = true;
  EXPECT_EQ(s.index_step(Budget::unlimited()).done, 0u);
  s.scan.paused = false;
  s.scan.queue.clear();
  auto p = s.index_step(Budget{0, 0});
  EXPECT_TRUE(p.finished);
  EXPECT_TRUE(s.knowledge.built_at.has_value());
}

TEST(Recorders, LogKeepsTheNewest512AndConflictsAreUnique) {
  TempVault v;
  auto s = v.open_read_only();
  for (int i = 1; i <= 513; ++i) s.log_line("info", std::to_string(i));
  ASSERT_EQ(s.log.size(), 512u);
  EXPECT_EQ(s.log.front(), "info: 2");
  EXPECT_EQ(s.log.back(), "info: 513");
  s.record_conflict("a.md");
  s.record_conflict("a.md");
  EXPECT_EQ(s.conflicts.size(), 1u);
}

// Opens two buffers, one clean and one with an unsaved edit, then changes the disk under both. The
// deleted a.md must leave the note index, the search index and the open buffers together. The
// edited dirty.md keeps its text, since taking the disk version would lose the user's edit, and is
// listed as a conflict instead.
TEST(OutsideChanges, RefreshUpdatesRemovesAndRecordsConflicts) {
  TempVault v;
  v.write("a.md", "[[b]]");
  v.write("b.md", "b");
  v.write("dirty.md", "one");
  auto s = v.open();
  ASSERT_TRUE(s.open_buffer("a.md").has_value());
  ASSERT_TRUE(s.open_buffer("dirty.md").has_value());
  // Inserting at offset 0 turns "one" into "edit one" and is not saved, which is what makes the
  // buffer dirty.
  ASSERT_TRUE(s.buffer_mut("dirty.md").value()->apply(0, 0, "edit ").has_value());

  std::filesystem::remove(v.root() / "a.md");
  v.write("pic.png", "png");
  v.write("dirty.md", "outside");
  // An outside path first: its error is the one reported, the rest still run.
  auto r = s.refresh_paths({"../x.md", "a.md", "pic.png", "dirty.md"});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code(), "invalid_path");
  EXPECT_EQ(s.index.note("a.md"), nullptr);
  EXPECT_EQ(s.search.doc("a.md"), nullptr);
  EXPECT_EQ(s.buffer("a.md"), nullptr);
  EXPECT_EQ(s.index.files().size(), 1u);
  EXPECT_EQ(s.buffer("dirty.md")->text, "edit one");
  // The same conflict is met a second time; the refresh succeeds and the list still holds the note
  // once.
  EXPECT_TRUE(s.refresh_paths({"dirty.md"}).has_value());
  EXPECT_EQ(s.conflicts, std::vector<std::string>{"dirty.md"});
}

// Replacing "old" by "new" and undoing it brings back the saved text, so the buffer is clean again
// but holds a redo step. The outside change may then replace the text. It must also drop that
// step, whose offsets belong to the old text and no longer fit "outside".
TEST(OutsideChanges, CleanBufferIsResetToTheDiskText) {
  TempVault v;
  v.write("a.md", "old");
  auto s = v.open();
  auto b = s.open_buffer("a.md").value();
  ASSERT_TRUE(b->apply(0, 3, "new").has_value());
  ASSERT_TRUE(b->undo().value());
  v.write("a.md", "outside");
  EXPECT_EQ(s.apply_change("a.md").value(), engine::vault::external::Outcome::Updated);
  EXPECT_EQ(s.buffer("a.md")->text, "outside");
  EXPECT_TRUE(s.buffer("a.md")->redo_steps.empty());
}

// The same settings object is offered three times with one fault after another removed. Each
// refusal must leave the other parts untouched as well: the enabled plugin "p" is valid
// throughout, yet shows up only after the third call. This holds only if all parts are checked
// before the first one is assigned.
TEST(AppSettings, TakenOverWholeOrNotAtAll) {
  TempVault v;
  auto s = v.open_read_only();
  engine::prefs::app_settings::AppSettings settings;
  settings.session.daily_folder = "Journal";
  settings.plugins.enabled.insert("p");
  settings.assistant.active = "nobody";  // names no saved connection
  auto refused = s.apply_app_settings(settings);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "settings: assistant.active does not name a saved connection");
  EXPECT_EQ(s.config.daily_folder, "Daily");
  EXPECT_TRUE(s.plugin_settings.enabled.empty());

  settings.assistant.active.clear();
  settings.session.daily_folder = "/abs";
  EXPECT_EQ(s.apply_app_settings(settings).error().code(), "config");
  EXPECT_TRUE(s.plugin_settings.enabled.empty());

  settings.session.daily_folder = "Journal";
  settings.assistant.allow_write = true;
  ASSERT_TRUE(s.apply_app_settings(settings).has_value());
  EXPECT_EQ(s.config.daily_folder, "Journal");
  EXPECT_EQ(s.plugin_settings.enabled.count("p"), 1u);
  EXPECT_TRUE(s.assistant_settings.allow_write);
}

namespace {

// The same small vault in two folders: notes that link, tag and share words,
// an attachment and a note that cannot be read.
void fill(const TempVault& v) {
  // The notes give each command something to find: tags in the front matter and in the text, a
  // link that resolves and one to a note that does not exist, shared words, and two different list
  // markers.
  v.write("a.md", "---\ntags: [alpha/one]\n---\n# A\nshared words, see [[b]] and [[gone]]\n");
  v.write("b.md", "# B\n#beta shared words meeting\n- item\n");
  v.write("sub/c.md", "[[a]] meeting notes\n* item\n");
  v.write("pic.png", "png");
  v.write("bad.md", std::string("\xff\xfe", 2));
}

Session open_lazily(const TempVault& v) {
  auto s = Session::open_with(v.root(), {}, 4, engine::vault::session::Indexing::OnFirstUse);
  // Throws because a gtest ASSERT can only be used in a function returning void.
  if (!s) throw std::runtime_error(s.error().message());
  return std::move(*s);
}

}  // namespace

// Commands that read one part of the indexes build only that part; the
// answers, and those of every command afterwards, writes included, are an
// eager open's.
TEST(FirstUse, PartsBuiltOneByOneAnswerAsAnEagerOpen) {
  // The orders below pick from these by position. Some commands appear again after the write at
  // step 6, so that a part built earlier must also take in the new note d.md.
  const std::vector<std::pair<std::string, json::Value>> steps = {
      {"vault.info", json::Value::object()},
      {"search", {{"query", "shared meeting"}}},
      {"search", {{"query", "/meet\\w+/"}}},
      {"vault.info", json::Value::object()},
      {"links.backlinks", {{"path", "a.md"}}},
      {"lint.style", json::Value::object()},
      {"note.write", {{"path", "d.md"}, {"content", "[[a]] shared meeting\n"}}},
      {"search", {{"query", "shared"}}},
      {"links.backlinks", {{"path", "a.md"}}},
      {"vault.info", json::Value::object()},
  };
  // Each part is built first once, and a write meets a partly built session.
  const std::vector<std::vector<std::size_t>> orders = {
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 6, 9, 8, 5}, {0, 6, 7, 9}, {2, 1, 3, 6, 7}, {6, 7, 8, 9, 5}};
  // Each order gets fresh folders, because note.write changes the vault.
  for (const auto& order : orders) {
    TempVault eager_dir, lazy_dir;
    fill(eager_dir);
    fill(lazy_dir);
    auto eager = eager_dir.open(4);
    auto lazy = open_lazily(lazy_dir);
    fixture::Runner eager_run(eager), lazy_run(lazy);
    for (std::size_t i : order) {
      const auto& [id, params] = steps[i];
      auto want = eager_run.ok(id, params);
      // The reply holds the vault's own folder, which differs between the two sessions, so it is
      // blanked on both sides.
      if (want.is_object() && want.contains("root")) want["root"] = "";
      auto got = lazy_run.ok(id, params);
      if (got.is_object() && got.contains("root")) got["root"] = "";
      EXPECT_EQ(got, want) << "order from step " << order[0] << ", step " << i << ": " << id;
      // Applies to the orders that start with step 0: vault.info must be answered without building
      // the search index.
      if (i == order[0] && id == "vault.info") {
        EXPECT_TRUE(lazy.search.loadable());  // the search index is not built
      }
    }
    EXPECT_FALSE(lazy.indexes_deferred());
    EXPECT_EQ(lazy.problems, eager.problems);
    EXPECT_EQ(lazy.index.files(), eager.index.files());
    EXPECT_EQ(lazy.lint_total(), eager.lint_total());
  }
}

// Built in the background, the search index comes first, then the note
// index; the answers are still an eager open's, and the problems are
// recorded once.
TEST(FirstUse, BackgroundBuildAnswersAsAnEagerOpen) {
  for (const std::string_view first : {"search", "vault.info", "links.backlinks", "note.write"}) {
    TempVault eager_dir, lazy_dir;
    fill(eager_dir);
    fill(lazy_dir);
    auto eager = eager_dir.open(4);
    auto lazy = open_lazily(lazy_dir);
    lazy.index_in_background();
    fixture::Runner eager_run(eager), lazy_run(lazy);
    const std::vector<std::pair<std::string, json::Value>> steps = {
        {"search", {{"query", "shared meeting"}}},
        {"vault.info", json::Value::object()},
        {"search", {{"query", "/meet\\w+/"}}},
        {"links.backlinks", {{"path", "a.md"}}},
        {"note.write", {{"path", "d.md"}, {"content", "[[a]] shared meeting\n"}}},
        {"search", {{"query", "shared"}}},
        {"vault.info", json::Value::object()},
        {"lint.style", json::Value::object()},
    };
    // The chosen command is put in front of the full list, so nine commands run and the chosen one
    // runs at least twice. For "search" the loop stops at the first match, the "shared meeting"
    // query.
    std::vector<std::pair<std::string, json::Value>> order;
    for (const auto& s : steps)
      if (s.first == first) {
        order.push_back(s);
        break;
      }
    order.insert(order.end(), steps.begin(), steps.end());
    for (std::size_t k = 0; k < order.size(); ++k) {
      const auto& [id, params] = order[k];
      auto want = eager_run.ok(id, params);
      if (want.is_object() && want.contains("root")) want["root"] = "";
      auto got = lazy_run.ok(id, params);
      if (got.is_object() && got.contains("root")) got["root"] = "";
      EXPECT_EQ(got, want) << "first " << first << ", then " << id;
      // A first search waits for the search index alone.
      if (k == 0 && first == "search") {
        // The problems are complete while the note index is still empty, so they come with the
        // search part; the comparison after the loop shows that the note index does not add them
        // again.
        EXPECT_EQ(lazy.index.note_count(), 0u);
        EXPECT_EQ(lazy.problems, eager.problems);
      }
    }
    EXPECT_FALSE(lazy.indexes_deferred());
    EXPECT_EQ(lazy.problems, eager.problems);
    EXPECT_EQ(lazy.index.files(), eager.index.files());
    EXPECT_EQ(lazy.lint_total(), eager.lint_total());
  }
}
