// The lint commands end to end through the registry, and the session's lint
// state: learning kept in step with the notes, dismissals and their file.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "command_runner.hpp"
#include "engine/vault/session.hpp"
#include "lint/commands.hpp"
#include "vault_fixture.hpp"

namespace {

using engine::vault::session::Session;
using fixture::Runner;
using fixture::TempVault;
using json::Value;

// Opens the vault with a given lint configuration and leaves the other settings at their defaults.
// A failed open throws, which fails the test there instead of letting it read a result that holds
// no session. The session is moved out of the result before it is returned.
Session open_with(const TempVault& v, engine::prefs::lint_config::LintConfig lint, std::size_t workers = 1) {
  engine::prefs::config::SessionConfig c;
  c.lint = std::move(lint);
  auto s = Session::open_with(v.root(), std::move(c), workers);
  if (!s) throw std::runtime_error(s.error().message());
  return std::move(*s);
}

// Runs a check and returns the key of the first issue of that rule, so the key fits the note's
// text at the time of the call. When there is none it records a failure and returns an empty key,
// and the test carries on.
std::string key_of(Runner& run, const std::string& path, std::string_view rule) {
  const Value checked = run.ok("lint.check", {{"path", path}});
  for (const auto& i : checked["issues"]) {
    if (i["rule"] == rule) return i["key"].get<std::string>();
  }
  ADD_FAILURE() << "no " << rule << " issue in " << path;
  return {};
}

TEST(LintCheck, ResultShapeAndSwitchingOff) {
  TempVault v;
  v.write("clean.md", "# Title\n\nText.\n");
  // Two issues: the double space at offsets 1 and 2, and the space before the line end.
  v.write("messy.md", "a  b \n");
  {
    auto s = v.open();
    Runner run(s);
    // The path is passed with spaces around it and comes back trimmed.
    EXPECT_EQ(run.ok("lint.check", {{"path", " clean.md "}}),
              (Value{{"counts", {{"error", 0}, {"info", 0}, {"warning", 0}}},
                     {"enabled", true},
                     {"issues", Value::array()},
                     {"path", "clean.md"},
                     {"truncated", false}}));
    const auto messy = run.ok("lint.check", {{"path", "messy.md"}});
    ASSERT_EQ(messy["issues"].size(), 2u);
    const auto& first = messy["issues"][0];
    EXPECT_EQ(first["rule"], "double-space");
    // A key is the rule's id, a colon and the issue's hash as 16 hex digits padded with zeros. The
    // expected key is built from the reported hash, so the test pins the format and not a hash
    // value.
    EXPECT_EQ(first["key"], fmt::format("double-space:{:016x}", first["hash"].get<std::uint64_t>()));
    // The end is exclusive: in `a  b` the spaces sit at 1 and 2, so the range runs from 1 to 3.
    EXPECT_EQ(first["range"], (Value{{"end", 3}, {"start", 1}}));
    EXPECT_EQ(first["fix"], (Value{{"edits", {{{"range", {{"end", 3}, {"start", 1}}}, {"text", " "}}}},
                                   {"label", "Use a single space"},
                                   {"safe", true}}));
    EXPECT_EQ(first["extra_fixes"], Value::array());
    EXPECT_EQ(messy["counts"]["info"], 2);
    // A well-formed path with no note behind it and a path that cannot name a note give different
    // codes.
    EXPECT_EQ(run.failed("lint.check", {{"path", "gone.md"}}).code, "not_found");
    EXPECT_EQ(run.failed("lint.check", {{"path", "x.txt"}}).code, "invalid_path");
  }
  engine::prefs::lint_config::LintConfig off;
  off.enabled = false;
  auto s = open_with(v, off);
  Runner run(s);
  // The same note had two issues above. With lint off the command still succeeds, but says so in
  // `enabled` and lists nothing.
  const auto r = run.ok("lint.check", {{"path", "messy.md"}});
  EXPECT_EQ(r["enabled"], false);
  EXPECT_EQ(r["issues"], Value::array());
}

TEST(LintCheck, ReadsTheOpenBuffer) {
  TempVault v;
  v.write("n.md", "fine\n");
  auto s = v.open();
  Runner run(s);
  run.ok("buffer.open", {{"path", "n.md"}});
  // Inserts a line at offset 0 without saving. The file still holds only `fine`, so the one issue
  // found can come only from the buffer.
  run.ok("buffer.edit", {{"path", "n.md"}, {"start", 0}, {"end", 0}, {"text", "x  y\n"}});
  EXPECT_EQ(run.ok("lint.check", {{"path", "n.md"}})["issues"].size(), 1u);
}

TEST(LintCheck, TruncatedWhenTheRulesReachedTheCapDespiteDismissals) {
  TempVault v;
  std::string text;
  // One double space per line gives 2100 issues, 100 more than a check returns. The number makes
  // each line different from the others.
  for (int i = 0; i < 2100; ++i) text += fmt::format("a  b{}\n", i);
  v.write("n.md", text);
  auto s = v.open();
  Runner run(s);
  const auto all = run.ok("lint.check", {{"path", "n.md"}});
  EXPECT_EQ(all["issues"].size(), 2000u);
  EXPECT_EQ(all["truncated"], true);
  run.ok("lint.dismiss", {{"path", "n.md"}, {"key", all["issues"][0]["key"]}});
  const auto some = run.ok("lint.check", {{"path", "n.md"}});
  // The dismissed issue leaves a gap: 1999 remain, not 2000 refilled from those past the cap. So
  // the cap applies before dismissals are taken out, and `truncated` must come from the count the
  // rules reached, not from the length of the list.
  EXPECT_EQ(some["issues"].size(), 1999u);
  EXPECT_EQ(some["truncated"], true);
}

TEST(LintFix, MainAndExtraFixesAndTheirFailures) {
  TempVault v;
  v.write("n.md", "a  b\n");
  auto s = v.open();
  Runner run(s);
  const std::string key = key_of(run, "n.md", "double-space");
  // `fix` is an index into `extra_fixes`, which is empty for a double space, so even 0 is out of
  // range. Leaving `fix` out picks the main fix, as further down.
  EXPECT_EQ(run.failed("lint.fix", {{"path", "n.md"}, {"key", key}, {"fix", 0}}),
            (engine::error::CommandError{"no_fix", "the issue has no such fix"}));
  // The index is checked before the note is read.
  EXPECT_EQ(run.failed("lint.fix", {{"path", "gone.md"}, {"key", key}, {"fix", -1}}),
            (engine::error::CommandError{"invalid_params", "`fix` must be an integer from 0 up"}));
  // One byte over the limit of 128. The empty key below tests the other end of the range.
  EXPECT_EQ(run.failed("lint.fix", {{"path", "n.md"}, {"key", std::string(129, 'k')}}),
            (engine::error::CommandError{"invalid_params", "`key` must be 1 to 128 bytes"}));
  EXPECT_EQ(run.failed("lint.fix", {{"path", "n.md"}, {"key", ""}}).code, "invalid_params");
  // No buffer is open for the note, so the fix goes straight to the file, as the read below shows.
  EXPECT_EQ(run.ok("lint.fix", {{"path", "n.md"}, {"key", key}}),
            (Value{{"changed", true}, {"created", nullptr}, {"path", "n.md"}}));
  EXPECT_EQ(v.read("n.md"), "a b\n");
  // The first fix removed the double space, so the old key matches nothing and the call fails
  // instead of editing other text.
  EXPECT_EQ(run.failed("lint.fix", {{"path", "n.md"}, {"key", key}}),
            (engine::error::CommandError{"stale", "the note changed: no issue with this key any more"}));
}

TEST(LintFix, CreateNoteBesideTheNoteAndNeverOutsideTheVault) {
  TempVault v;
  // `[[plan]]` resolves to this note itself, so only the first three links are unresolved.
  v.write("Projects/plan.md", "[[Ideas]] [[Archive/Old]] [[Shout.MD]] [[plan]]\n");
  // Each link tries another way out of the notes: a parent folder, an absolute path, a drive
  // prefix, backslashes, or a folder whose name starts with a dot.
  v.write("root.md", "[[../x]] [[/x]] [[C:x]] [[.vellumtide/x]] [[a\\..\\..\\x]] [[.obsidian/y]]\n");
  auto s = v.open();
  Runner run(s);
  // Checks the note afresh, takes the nth unresolved link (counted from 0) and applies its first
  // extra fix, which creates the missing note. It returns the outcome as text, so successes and
  // errors can be compared in the same way.
  auto create = [&](const std::string& path, std::size_t nth) {
    const auto issues = run.ok("lint.check", {{"path", path}})["issues"];
    Value link;
    std::size_t seen = 0;
    for (const auto& i : issues) {
      if (i["rule"] == "unresolved-link" && seen++ == nth) link = i;
    }
    EXPECT_TRUE(link.is_object()) << path << " #" << nth;
    return fixture::outcome(run.registry, s, "lint.fix", {{"path", path}, {"key", link["key"]}, {"fix", 0}});
  };
  // The index stays 0 for all three calls, because a created note resolves its link and the next
  // unresolved one moves to the front. A bare name lands beside the linking note, a name with a
  // folder is taken from the vault root, and an extension already there is kept, capitals
  // included.
  EXPECT_EQ(create("Projects/plan.md", 0), R"({"changed":false,"created":"Projects/Ideas.md","path":"Projects/plan.md"})");
  EXPECT_EQ(create("Projects/plan.md", 0), R"({"changed":false,"created":"Archive/Old.md","path":"Projects/plan.md"})");
  EXPECT_EQ(create("Projects/plan.md", 0), R"({"changed":false,"created":"Projects/Shout.MD","path":"Projects/plan.md"})");
  EXPECT_TRUE(v.exists("Projects/Ideas.md") && v.exists("Archive/Old.md") && v.exists("Projects/Shout.MD"));
  // Creating a note leaves the linking note's text alone, which is why `changed` is false above.
  EXPECT_EQ(v.read("Projects/plan.md"), "[[Ideas]] [[Archive/Old]] [[Shout.MD]] [[plan]]\n");
  // Here the index must advance: a refused link stays unresolved and keeps its place in the list.
  for (std::size_t i = 0; i < 6; ++i) {
    const std::string r = create("root.md", i);
    EXPECT_TRUE(r.starts_with("invalid_path:") || r.starts_with("reserved:")) << i << " " << r;
  }
  std::vector<std::string> notes;
  for (const auto& e : std::filesystem::recursive_directory_iterator(v.root())) {
    const auto rel = std::filesystem::relative(e.path(), v.root()).string();
    // The session keeps files of its own under `.vellumtide`, so they are left out of the list of
    // notes.
    if (e.is_regular_file() && !rel.starts_with(".vellumtide/")) notes.push_back(rel);
  }
  // Directory iteration has no fixed order, so the names are sorted before the comparison. Byte
  // order puts capitals first, hence `root.md` last.
  std::sort(notes.begin(), notes.end());
  EXPECT_EQ(notes, (std::vector<std::string>{"Archive/Old.md", "Projects/Ideas.md", "Projects/Shout.MD",
                                             "Projects/plan.md", "root.md"}));
  EXPECT_FALSE(std::filesystem::exists(v.root().parent_path() / "x.md"));
  // The titles a check goes by follow the notes: a deleted note's link is
  // unresolved again.
  run.ok("note.delete", {{"path", "Projects/Ideas.md"}});
  EXPECT_EQ(create("Projects/plan.md", 0), R"({"changed":false,"created":"Projects/Ideas.md","path":"Projects/plan.md"})");
}

TEST(LintFixAllSafe, OneUndoableEditOrNothing) {
  TempVault v;
  v.write("n.md", "# A\n### B\ntext  here \n* x\n- y\n");
  v.write("ok.md", "[[Missing]]\n");
  auto s = v.open();
  Runner run(s);
  // The only issue here is an unresolved link, and creating a note does not count as a safe fix.
  // Nothing to apply is a success with zero counts, not an error.
  EXPECT_EQ(run.ok("lint.fix_all_safe", {{"path", "ok.md"}}),
            (Value{{"applied", 0}, {"changed", false}, {"path", "ok.md"}, {"skipped", 0}}));
  run.ok("buffer.open", {{"path", "n.md"}});
  const auto r = run.ok("lint.fix_all_safe", {{"path", "n.md"}});
  EXPECT_EQ(r["changed"], true);
  EXPECT_GT(r["applied"].get<int>(), 3);
  // The blank line before `### B` and its new level start at one offset:
  // the second waits for the next run.
  EXPECT_EQ(r["skipped"], 1);
  // The heading keeps its three hashes because its level change is the skipped edit. The other
  // fixes are in: three blank lines, the single space, the trimmed line end and the matching list
  // marker.
  EXPECT_EQ(s.buffers.at("n.md").text, "# A\n\n### B\n\ntext here\n\n* x\n* y\n");
  // All the fixes together form one undo step. They stay in the open buffer, and the file below is
  // unchanged until a save.
  EXPECT_EQ(s.buffers.at("n.md").undo_steps.size(), 1u);
  EXPECT_EQ(v.read("n.md"), "# A\n### B\ntext  here \n* x\n- y\n");
}

TEST(LintRules, EffectiveSwitchesAndSeverities) {
  TempVault v;
  engine::prefs::lint_config::LintConfig c;
  c.spelling = true;
  // `spelling` is listed as disabled and also switched on by its own flag. The flag wins: 11 of
  // the 12 rules are on, and the one that is off is `list-marker`.
  c.disabled = {"list-marker", "spelling"};
  c.severities = {{"trailing-space", "error"}};
  auto s = open_with(v, c);
  Runner run(s);
  const auto r = run.ok("lint.rules");
  EXPECT_EQ(r["enabled"], true);
  ASSERT_EQ(r["rules"].size(), 12u);
  std::size_t on = 0;
  for (const auto& rule : r["rules"]) on += rule["enabled"].get<bool>();
  EXPECT_EQ(on, 11u);
  EXPECT_EQ(r["rules"][1], (Value{{"default_severity", "info"}, {"enabled", false}, {"id", "list-marker"},
                                  {"label", "Consistent list markers"}, {"safe_fix", true}, {"severity", "info"}}));
  // The configured severity replaces the effective one reported for the rule.
  EXPECT_EQ(r["rules"][3]["severity"], "error");
  EXPECT_EQ(r["rules"][11]["enabled"], true);
}

TEST(LintDismiss, StateFileAndItsBytes) {
  TempVault v;
  v.write("n.md", "a  b\nc \n");
  {
    auto s = v.open();
    Runner run(s);
    const std::string key = key_of(run, "n.md", "double-space");
    EXPECT_EQ(run.ok("lint.dismiss", {{"path", "n.md"}, {"key", key}}),
              (Value{{"dismissed", true}, {"key", key}, {"path", "n.md"}}));
    // A dismissed issue no longer counts as present, so dismissing it a second time is refused as
    // stale.
    EXPECT_EQ(run.failed("lint.dismiss", {{"path", "n.md"}, {"key", key}}).code, "stale");
    EXPECT_EQ(run.ok("lint.state"), (Value{{"count", 1}, {"dismissed", {{"n.md", {key}}}}}));
    // Pins the file's exact bytes: an indent of two spaces and no newline at the end.
    EXPECT_EQ(v.read(".vellumtide/lint-state.json"),
              "{\n  \"dismissed\": {\n    \"n.md\": [\n      \"" + key + "\"\n    ]\n  }\n}");
  }
  // A new session on the same vault has only the state file to learn the dismissal from. One of
  // the note's two issues is therefore still hidden in the check below.
  auto s = v.open();
  Runner run(s);
  EXPECT_EQ(run.ok("lint.state")["count"], 1);
  EXPECT_EQ(run.ok("lint.check", {{"path", "n.md"}})["issues"].size(), 1u);
  const std::string other = key_of(run, "n.md", "trailing-space");
  run.ok("lint.dismiss", {{"path", "n.md"}, {"key", other}});
  // Clearing a note that has no dismissals succeeds and leaves the count at 2.
  EXPECT_EQ(run.ok("lint.state_clear", {{"path", "other.md"}})["count"], 2);
  EXPECT_EQ(run.ok("lint.state_clear", {{"path", "n.md"}}), (Value{{"count", 0}, {"dismissed", Value::object()}}));
  // When the last dismissal goes, the file stays and holds an empty map.
  EXPECT_EQ(v.read(".vellumtide/lint-state.json"), "{\n  \"dismissed\": {}\n}");
}

TEST(LintStateClear, OnlyAnAbsentPathClearsEverything) {
  TempVault v;
  v.write("a.md", "x \n");
  auto s = v.open();
  s.lint.dismissed = {{"a.md", {"k:1"}}, {"b.md", {"k:2"}}};
  // Calls the command function directly, not through the registry. A `path` of the wrong type must
  // not be taken for a missing one, since a missing path clears the dismissals of the whole vault.
  auto r = engine::lint::commands::state_clear(s, Value{{"path", 3}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (engine::error::CommandError{"invalid_params", "`path` must be a string"}));
  EXPECT_EQ(s.lint.dismissed.size(), 2u);
  Runner run(s);
  EXPECT_EQ(run.ok("lint.state_clear"), (Value{{"count", 0}, {"dismissed", Value::object()}}));
}

TEST(LintDismiss, LimitsLeaveTheMapUnchanged) {
  TempVault v;
  auto s = v.open();
  // Fills both limits at once: 500 keys for `a.md`, then 4999 more notes, which makes 5000 with
  // `a.md`. The entries go straight into the map, with no notes behind them.
  for (int i = 0; i < 500; ++i) s.lint.dismissed["a.md"].push_back(fmt::format("k:{}", i));
  for (int i = 1; i < 5000; ++i) s.lint.dismissed[fmt::format("n{}.md", i)] = {"k:0"};
  const auto before = s.lint.dismissed;
  // A new key for a full note and a first key for one more note hit separate limits with separate
  // messages. Neither call may leave a partial change, such as an empty entry for `new.md`, which
  // the comparison with `before` would show.
  auto full_note = s.lint_dismiss("a.md", "k:new");
  ASSERT_FALSE(full_note);
  EXPECT_EQ(full_note.error().code(), "config");
  EXPECT_EQ(full_note.error().message(), "invalid configuration: lint: at most 500 dismissed issues per note");
  auto full_vault = s.lint_dismiss("new.md", "k:0");
  ASSERT_FALSE(full_vault);
  EXPECT_EQ(full_vault.error().message(), "invalid configuration: lint: at most 5000 notes with dismissed issues");
  EXPECT_EQ(s.lint.dismissed, before);
  EXPECT_TRUE(s.lint_dismiss("a.md", "k:3"));  // already there: nothing to add
}

TEST(LintState, DismissalsFollowRenamesAndDeletesIntoTheFile) {
  TempVault v;
  v.write("a.md", "x \n");
  v.write("b.md", "y \n");
  v.write("F/c.md", "z \n");
  {
    auto s = v.open();
    Runner run(s);
    for (const char* p : {"a.md", "b.md", "F/c.md"}) {
      run.ok("lint.dismiss", {{"path", p}, {"key", key_of(run, p, "trailing-space")}});
    }
    // A rename carries the dismissals to the new path, a delete drops them, and a folder rename
    // changes the path of each note inside. Three dismissals therefore become two.
    run.ok("note.rename", {{"from", "a.md"}, {"to", "moved.md"}});
    run.ok("note.delete", {{"path", "b.md"}});
    run.ok("folder.rename", {{"from", "F"}, {"to", "G"}});
  }
  // Reads the result in a new session, so the changes must have reached the state file and not
  // just the first session's memory.
  auto s = v.open();
  Runner run(s);
  const auto state = run.ok("lint.state");
  EXPECT_EQ(state["count"], 2);
  EXPECT_TRUE(state["dismissed"].contains("moved.md"));
  EXPECT_TRUE(state["dismissed"].contains("G/c.md"));
  // The dismissal still hides the issue after the rename, so its key does not depend on the note's
  // path.
  EXPECT_EQ(run.ok("lint.check", {{"path", "moved.md"}})["issues"], Value::array());
}

TEST(LintState, DamagedFilesReadAsEmptyAndStay) {
  TempVault v;
  v.write("n.md", "x\n");
  // JSON cut off in the middle, bytes that are not valid UTF-8, and a file one byte larger than 4
  // MiB.
  for (const std::string& bad : {std::string("{\"dismissed\":{\"n.md\":[\"k\""), std::string("\xff\xfe"),
                                std::string(4194305, ' ')}) {
    v.write(".vellumtide/lint-state.json", bad);
    auto s = v.open();
    EXPECT_TRUE(s.lint.dismissed.empty());
    // Opening must not overwrite a file it could not read, so its bytes stay as they were.
    EXPECT_EQ(v.read(".vellumtide/lint-state.json"), bad);
  }
}

TEST(LintStyle, LearnedFromTwentyNotesAndShownWithItsThresholds) {
  TempVault v;
  {
    auto s = v.open();
    Runner run(s);
    // An empty vault has learned nothing, but the thresholds are reported all the same: at least
    // 20 notes, and 80 percent agreement.
    EXPECT_EQ(run.ok("lint.style"),
              (Value{{"learn_style", true},
                     {"learned", {{"date_format", nullptr}, {"heading_style", nullptr}, {"list_marker", nullptr}}},
                     {"min_notes", 20},
                     {"notes", 0},
                     {"stats", Value::array()},
                     {"threshold_percent", 80.0}}));
  }
  // Each note has two list items but counts once, so the vote is 19 of 20. That is 95 percent,
  // above the 80 needed, with exactly the minimum number of notes.
  for (int i = 0; i < 19; ++i) v.write(fmt::format("n{}.md", i), "* one\n* two\n");
  v.write("other.md", "- dash\n");
  {
    auto s = v.open(4);
    Runner run(s);
    const auto r = run.ok("lint.style");
    EXPECT_EQ(r["notes"], 20);
    EXPECT_EQ(r["learned"]["list_marker"], "*");
    EXPECT_EQ(r["learned"]["heading_style"], nullptr);
    const auto& top = r["stats"][0];
    EXPECT_EQ(top["count"], 19);
    EXPECT_EQ(top["total"], 20);
    EXPECT_EQ(top["kind"], "ListMarker");
    EXPECT_EQ(top["value"], "*");
    EXPECT_NEAR(top["percent"].get<double>(), 95.0, 1e-4);
  }
}

TEST(LintLearning, VotesAndWordsFollowWritesAndDeletes) {
  TempVault v;
  for (int i = 0; i < 20; ++i) v.write(fmt::format("n{}.md", i), "* item\n");
  // With this dash the vote is 20 of 21 for `*`, so the star is still learned. `zorbic` stands in
  // this note and the next, which makes it a known word.
  v.write("a.md", "- uses zorbic words\n");
  v.write("b.md", "zorbic again\n");
  engine::prefs::lint_config::LintConfig c;
  c.spelling = true;
  auto s = open_with(v, c);
  Runner run(s);
  EXPECT_EQ(run.ok("lint.style")["learned"]["list_marker"], "*");
  // The learned marker flags the dash.
  EXPECT_EQ(key_of(run, "a.md", "list-marker").substr(0, 12), "list-marker:");
  run.ok("note.create", {{"path", "c.md"}, {"content", "zorbik\n"}});
  auto spelled = run.ok("lint.check", {{"path", "c.md"}})["issues"];
  ASSERT_EQ(spelled.size(), 1u);
  // `zorbik` is one letter away from the known `zorbic`, so the check offers that as its fix.
  EXPECT_EQ(spelled[0]["fix"]["label"], "Change to zorbic");
  run.ok("note.delete", {{"path", "b.md"}});
  // The word is still flagged, but there is no longer a known word to suggest.
  spelled = run.ok("lint.check", {{"path", "c.md"}})["issues"];
  ASSERT_EQ(spelled.size(), 1u);
  EXPECT_EQ(spelled[0]["fix"], nullptr);  // zorbic is in one note only now
  run.ok("note.write", {{"path", "n0.md"}, {"content", "- item\n"}});
  const auto stats = run.ok("lint.style")["stats"];
  // The rewritten note's old vote is taken back before its new one counts: the stars fall from 20
  // to 19 and the dashes rise from 1 to 2. Adding without removing would leave 20 stars.
  EXPECT_EQ(stats[0]["count"], 19);
  EXPECT_EQ(stats[1]["count"], 2);
}

// What each note taught: its vote and its words, by path.
std::map<std::string, std::pair<::lint::style::Vote, std::multiset<std::string>>> taught(const engine::lint::Lint& l) {
  std::map<std::string, std::pair<::lint::style::Vote, std::multiset<std::string>>> out;
  for (const auto& [path, note] : l.notes) {
    out[path].first = note.vote();
    // Ids are turned into text because two `Lint` objects may number the same words differently.
    // The multiset keeps repeats, so a word stored twice for one note would show up as a
    // difference.
    for (auto id : l.words_of(note)) out[path].second.insert(std::string(l.words[id]));
  }
  return out;
}

TEST(LintLearning, RenamedNotesTeachWhatAFreshOpenLearns) {
  TempVault v;
  v.write("a.md", "* item zorbic\n\nSee [[F/b]] and [c](F/c.md).\n");
  v.write("F/b.md", "- other 2024-01-02 zorbic\n");
  v.write("F/c.md", "# Heading\n\nquixel words\n");
  // `decltype` does not evaluate the call; it only borrows the return type, so the variable can
  // outlive the session's block.
  decltype(taught(engine::lint::Lint{})) after;
  std::vector<std::string> known;
  {
    auto s = v.open();
    Runner run(s);
    run.ok("note.rename", {{"from", "a.md"}, {"to", "moved/a.md"}});
    run.ok("folder.rename", {{"from", "F"}, {"to", "G"}});
    // Changes only the case of the name, so the old and new paths differ by a single letter.
    run.ok("note.rename", {{"from", "G/c.md"}, {"to", "G/C.md"}});
    after = taught(s.lint);
    known = s.lint.known()->words();
  }
  // The renames also rewrote this note's links: the wiki link follows the folder, and the relative
  // one gains `../` from the note's own move. The learning kept by path must match these rewritten
  // texts, not the first ones.
  ASSERT_EQ(v.read("moved/a.md"), "* item zorbic\n\nSee [[G/b]] and [c](../G/C.md).\n");
  auto fresh = v.open();
  // A new session learns from the files alone, so it gives the reference result. A leftover old
  // path or an outdated word would make the two differ.
  EXPECT_EQ(after, taught(fresh.lint));
  EXPECT_EQ(known, fresh.lint.known()->words());
  EXPECT_EQ(after.size(), 3u);
}

TEST(LintLearning, SameWhateverTheWorkersAndOnFirstUse) {
  TempVault v;
  // Letters for a number: each pair of notes shares one word, each note
  // has one of its own.
  const auto letters = [](int n) {
    std::string w = "zq";
    for (; n > 0; n /= 26) w += static_cast<char>('a' + n % 26);
    return w;
  };
  for (int i = 0; i < 60; ++i) {
    // Notes 2 and 3 share `zqbpair`, since both halve to 1, while `zqbown` stands in note 1 alone.
    // The day runs from 1 to 9, so the dates stay valid.
    v.write(fmt::format("n{}.md", i), fmt::format("{} item {}\nshared words here 2024-01-0{}\n{}pair {}own\n",
                                                  i % 3 ? "*" : "-", i, 1 + i % 9, letters(i / 2), letters(i)));
  }
  // Both sessions are open on the same vault at once, read-only, one learning with a single worker
  // and the other with eight.
  auto one = v.open_read_only(1);
  auto many = v.open_read_only(8);
  EXPECT_EQ(one.lint_total(), many.lint_total());
  EXPECT_EQ(taught(one.lint), taught(many.lint));
  const auto& known = one.lint.known()->words();
  EXPECT_EQ(known, many.lint.known()->words());
  EXPECT_EQ(known.size(), 4u + 30u);  // item, shared, words, here and the pairs
  // The binary search relies on the known words being sorted. A word of a pair is known because
  // two notes use it; a word of one note is not.
  EXPECT_TRUE(std::binary_search(known.begin(), known.end(), "zqbpair"));
  EXPECT_FALSE(std::binary_search(known.begin(), known.end(), "zqbown"));
  auto lazy = Session::open_read_only(v.root(), 4, engine::vault::session::Indexing::OnFirstUse);
  ASSERT_TRUE(lazy);
  Runner run(*lazy);
  // This session put off its indexing, so the command itself must bring the learning up to date
  // before it answers. The total is compared only after that.
  EXPECT_EQ(run.ok("lint.style")["notes"], 60);
  EXPECT_EQ(lazy->lint_total(), one.lint_total());
}

// Notes recorded, recorded again, forgotten and moved many times over (so
// the kept word lists are compacted, hold gaps of several bytes and come
// from notes of a few words in a large vocabulary) teach what recording
// only the last texts once teaches.
TEST(LintLearning, ManyChangesTeachWhatTheLastTextsTeach) {
  const auto letters = [](int n) {
    std::string w = "zq";
    for (; n > 0; n /= 26) w += static_cast<char>('a' + n % 26);
    return w;
  };
  // The step between words grows with the round, from 1 in round 0 to 66 in round 5, within a
  // vocabulary of 4000. A note's words thus lie close together at first and far apart later. One
  // note in 25 has only 3 words.
  const auto text_of = [&](int note, int round) {
    std::string t;
    const int words = note % 25 == 0 ? 3 : 120;
    for (int k = 0; k < words; ++k) t += letters((note * 37 + k * (round * 13 + 1)) % 4000) + " ";
    return t;
  };
  engine::lint::Lint changed;
  std::map<std::string, std::string> last;
  for (int round = 0; round < 6; ++round) {
    for (int i = 0; i < 200; ++i) {
      const std::string path = fmt::format("n{}.md", i);
      // Forgets a different ninth of the notes each round. In round 0 these paths were never
      // recorded, so forgetting an unknown note must do no harm.
      if ((i + round) % 9 == 0) {
        changed.forget(path);
        last.erase(path);
        continue;
      }
      last[path] = text_of(i, round);
      // Every other round the words come interned, as a build's workers give them.
      if (round % 2 == 0) {
        changed.record(path, ::lint::learn::learn(last[path]));
      } else {
        // The interner works on `changed.words`, so the ids it gives out belong to the same table
        // that `record` uses. The other branch hands over the words without that table.
        changed.record(path, engine::lint::ParallelInterner(changed.words).learn(last[path]));
      }
    }
    const std::string from = fmt::format("n{}.md", 3 * round + 1), to = fmt::format("moved{}.md", round);
    // The move can find nothing to move: in round 2 `from` is `n7.md`, forgotten just before
    // because 7 + 2 is divisible by 9. The map of last texts must change only when the move did,
    // since `extract` would then give an empty node with no value to read.
    if (changed.move_learning(from, to)) last[to] = std::move(last.extract(from).mapped());
  }
  engine::lint::Lint once;
  for (const auto& [path, text] : last) once.record(path, ::lint::learn::learn(text));
  EXPECT_EQ(taught(changed), taught(once));
  const auto counts = [](const engine::lint::Lint& l) {
    std::map<std::string, std::uint32_t> out;
    for (std::uint32_t id = 0; id < l.word_counts.size(); ++id) {
      // Words that no note uses any more can stay in the table with a count of zero. They are
      // skipped, and the rest compared by text, because the two tables were filled in different
      // orders.
      if (l.word_counts[id] > 0) out[std::string(l.words[id])] = l.word_counts[id];
    }
    return out;
  };
  EXPECT_EQ(counts(changed), counts(once));
  EXPECT_EQ(changed.known()->words(), once.known()->words());
}

TEST(LintLearning, ANoteKeepsEveryVoteItCanCast) {
  // In each loop -1 leaves the field unset, so the 4 × 3 × 5 = 60 combinations include notes with
  // no opinion on some styles, or on none of them.
  for (int list = -1; list < 3; ++list) {
    for (int heading = -1; heading < 2; ++heading) {
      for (int date = -1; date < 4; ++date) {
        ::lint::style::NoteStyle style;
        if (list >= 0) style.list_marker = static_cast<std::uint8_t>(list);
        if (heading >= 0) style.heading_style = static_cast<std::uint8_t>(heading);
        if (date >= 0) style.date_format = static_cast<std::uint8_t>(date);
        engine::lint::Lint::Learned note;
        // The vote must come back from the note unchanged. If two combinations shared one stored
        // form, at least one of them would fail here.
        note.set_vote(::lint::style::Vote::of(style));
        EXPECT_EQ(note.vote(), ::lint::style::Vote::of(style)) << list << " " << heading << " " << date;
      }
    }
  }
}

TEST(LintFixOnSave, SafeFixesGoIntoTheSavedText) {
  TempVault v;
  v.write("n.md", "text\n");
  engine::prefs::lint_config::LintConfig c;
  c.fix_on_save = true;
  auto s = open_with(v, c);
  Runner run(s);
  run.ok("buffer.open", {{"path", "n.md"}});
  // Replaces `text` but not the newline after it, so the buffer holds `a  b ` and a line end, with
  // two safe fixes to make.
  run.ok("buffer.edit", {{"path", "n.md"}, {"start", 0}, {"end", 4}, {"text", "a  b "}});
  run.ok("buffer.save", {{"path", "n.md"}});
  EXPECT_EQ(v.read("n.md"), "a b\n");
  // The fixes must end up in the buffer as well as in the file; a buffer left with the text from
  // before the fixes would differ from what was saved.
  EXPECT_FALSE(s.buffers.at("n.md").is_dirty());
}

}  // namespace
