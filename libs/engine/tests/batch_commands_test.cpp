// Batch review through the registry: scopes and switches, steps and their
// budget, listing, deciding and applying, with notes that change meanwhile.
#include <gtest/gtest.h>

#include "batch/propose.hpp"
#include "command_runner.hpp"
#include "vault_fixture.hpp"

namespace {

using fixture::Runner;
using fixture::TempVault;
using json::Value;

const std::string kUnformatted = "# N\n\n```json\n{\"a\":1}\n```\n";
const std::string kFormatted = "# N\n\n```json\n{\n  \"a\": 1\n}\n```\n";

// The members depend on their declaration order: `v` has to exist before the initializer of `s`
// writes notes through it, and `run` is built from `s`. The tests drive the batch through registry
// commands, then look either at the command's answer or straight into `s.batch`, which holds the
// state between commands.
struct Batch : ::testing::Test {
  TempVault v;
  engine::vault::session::Session s = open_with_notes();
  Runner run{s};

  // The notes are written before the session opens, so it knows them without a refresh.
  // `Projects.md` and `ProjectsX/c.md` share a prefix with the folder `Projects` but lie outside
  // it. The two notes in dot folders hold JSON that would be proposed for formatting, so reading
  // them by mistake would also change the counts of later tests.
  engine::vault::session::Session open_with_notes() {
    v.write("Projects/a.md", kUnformatted);
    v.write("Projects/sub/b.md", "plain\n");
    v.write("Projects.md", "x\n");
    v.write("ProjectsX/c.md", "x\n");
    v.write(".obsidian/d.md", kUnformatted);
    v.write(".vellumtide/e.md", kUnformatted);
    return v.open();
  }
  std::string cmd(std::string_view id, Value params = Value::object()) {
    return fixture::outcome(run.registry, s, id, params);
  }
  // Returns the paths of the proposals in the order the batch made them, not the queue itself. A
  // note without changes gets an entry too, so the list shows the whole scope, provided the single
  // step of 1000 ms gets through these few small notes.
  std::vector<std::string> queued_after(Value params) {
    run.ok("batch.start", params);
    run.ok("batch.step", {{"budget_ms", 1000}});
    std::vector<std::string> out;
    for (const auto& p : s.batch.proposals) out.push_back(p.path);
    return out;
  }
  // Steps until the batch reports itself finished, so callers don't depend on how many notes fit
  // in one budget. The loop ends because a step handles at least one note however short its budget
  // is. The last progress is returned.
  Value finish(Value start) {
    run.ok("batch.start", start);
    Value progress;
    do {
      progress = run.ok("batch.step", {{"budget_ms", 100}});
    } while (progress["finished"] != true);
    return progress;
  }
};

TEST_F(Batch, ScopesSelectNotesAndNeverReservedOnes) {
  s.config.lint.enabled = false;
  // Takes the parameters by value, so the switch can be added to a literal at each call.
  const auto no_lint = [](Value p) {
    p["lint"] = false;
    return p;
  };
  // A folder scope reaches into subfolders but matches whole path segments: a plain prefix test on
  // `Projects` would also let in `Projects.md` and `ProjectsX/c.md`.
  EXPECT_EQ(queued_after(no_lint({{"scope", "folder"}, {"path", "Projects"}})),
            (std::vector<std::string>{"Projects/a.md", "Projects/sub/b.md"}));
  // The order is by bytes of the full path: after the common `Projects`, `.` (0x2E) comes before
  // `/` (0x2F), which comes before `X` (0x58).
  EXPECT_EQ(queued_after(no_lint({{"scope", "vault"}})),
            (std::vector<std::string>{"Projects.md", "Projects/a.md", "Projects/sub/b.md", "ProjectsX/c.md"}));
  // The spaces around the path are trimmed before the note is looked up.
  EXPECT_EQ(queued_after(no_lint({{"scope", "note"}, {"path", " Projects/a.md "}})),
            (std::vector<std::string>{"Projects/a.md"}));
  struct Bad {
    Value params;
    std::string outcome;
  };
  // An empty outcome means that only the `invalid_path:` prefix is compared. The reserved note
  // exists on disk, yet is refused in the same words as a missing one. `Vault` fails because scope
  // names are matched with their case, and the 501-byte find is one byte over the limit.
  const Bad bad[] = {
      {{{"scope", "note"}}, "invalid_params: `path` is required for scope `note`"},
      {{{"scope", "folder"}}, "invalid_params: `path` is required for scope `folder`"},
      {{{"scope", "Vault"}}, "invalid_params: `scope` is `note`, `folder` or `vault`, not `Vault`"},
      {{{"scope", "note"}, {"path", ".obsidian/d.md"}}, "not_found: `.obsidian/d.md` is not a note of the vault"},
      {{{"scope", "note"}, {"path", "missing.md"}}, "not_found: `missing.md` is not a note of the vault"},
      {{{"scope", "note"}, {"path", "a.txt"}}, ""},
      {{{"scope", "folder"}, {"path", "../x"}}, ""},
      {{{"scope", "vault"}, {"replace_find", std::string(501, 'x')}}, "invalid_params: `replace_find` is at most 500 bytes"},
  };
  // The last start above queued one note, so this is 1. A refused start that cleared the batch
  // would show 0, and one that went on to queue the vault would show 4.
  const std::size_t before = s.batch.total;
  for (const auto& b : bad) {
    auto r = cmd("batch.start", b.params);
    if (b.outcome.empty()) {
      EXPECT_TRUE(r.starts_with("invalid_path:")) << r;
    } else {
      EXPECT_EQ(r, b.outcome);
    }
    EXPECT_EQ(s.batch.total, before);  // a refusal keeps the batch as it was
  }
}

TEST_F(Batch, SwitchesFollowTheFind) {
  struct Case {
    Value params;
    bool json, lint, labels;
  };
  // Without a find the three checks are on. A find alone turns them off, so that only the
  // replacement is proposed. Naming one switch beside the find, even as false, brings the others
  // back to on: with `json` false, `lint` and `labels` are still true.
  const Case cases[] = {
      {{{"scope", "vault"}}, true, true, true},
      {{{"scope", "vault"}, {"replace_find", "x"}}, false, false, false},
      {{{"scope", "vault"}, {"replace_find", ""}}, true, true, true},
      {{{"scope", "vault"}, {"replace_find", "x"}, {"json", true}}, true, true, true},
      {{{"scope", "vault"}, {"replace_find", "x"}, {"json", false}}, false, true, true},
      {{{"scope", "vault"}, {"labels", false}}, true, true, false},
  };
  for (const auto& c : cases) {
    // No step runs between the cases, so each start replaces a batch that still has its whole
    // queue, and the switches must come from the new parameters alone.
    run.ok("batch.start", c.params);
    EXPECT_EQ(s.batch.json, c.json) << c.params.dump();
    EXPECT_EQ(s.batch.lint, c.lint) << c.params.dump();
    EXPECT_EQ(s.batch.labels, c.labels) << c.params.dump();
  }
  run.ok("batch.start", {{"scope", "vault"}, {"replace_find", "x"}});
  // The replacement stays unset when it isn't given, which is different from an empty one: unset
  // leaves each match as it is. Matching is by case and not limited to whole words unless asked.
  EXPECT_FALSE(s.batch.replace_with);
  EXPECT_TRUE(s.batch.replace_case);
  EXPECT_FALSE(s.batch.replace_word);
}

TEST_F(Batch, StepsBudgetAndProgress) {
  // 0 and 1001 lie just outside the accepted range, and a negative number must get the same
  // message instead of wrapping round to a large budget.
  for (const Value& bad : {Value(0), Value(1001), Value(-5)}) {
    EXPECT_EQ(cmd("batch.step", {{"budget_ms", bad}}), "invalid_params: `budget_ms` must be 1 to 1000 milliseconds");
  }
  EXPECT_EQ(run.ok("batch.step")["done"], 0);  // nothing queued
  // Four of the six notes count, because the two in dot folders are never queued.
  EXPECT_EQ(run.ok("batch.start", {{"scope", "vault"}, {"lint", false}}), (Value{{"total", 4}}));
  auto first = run.ok("batch.step", {{"budget_ms", 1}});
  EXPECT_GE(first["done"].get<int>(), 1);  // at least one note per step
  // This holds whether the 1 ms step read one note or all four: the counts are totals for the
  // batch, not for the step.
  auto done = run.ok("batch.step", {{"budget_ms", 1000}});
  // `done` is the sum of the outcomes, here 3 clean and 1 proposed. `running` stays true after the
  // last note, since a finished batch still waits for decisions; applying or cancelling is what
  // ends it.
  EXPECT_EQ(done, (Value{{"accepted", 0},
                         {"cancelled", false},
                         {"clean", 3},
                         {"done", 4},
                         {"finished", true},
                         {"needs_review", 0},
                         {"not_edited", 0},
                         {"proposed", 1},
                         {"running", true},
                         {"total", 4}}));
  // Asking for the status gives the same object as a step but does no work, so it can be repeated
  // freely.
  EXPECT_EQ(run.ok("batch.status"), done);
  run.ok("batch.start", {{"scope", "vault"}, {"lint", false}});
  // The short budget may leave notes unread, so the cancel below can meet a batch that is only
  // partly done.
  run.ok("batch.step", {{"budget_ms", 1}});
  auto cancelled = run.ok("batch.cancel");
  EXPECT_EQ(cancelled["cancelled"], true);
  EXPECT_EQ(cancelled["running"], false);
  // A cancelled batch counts as finished even with notes left in the queue, so a loop that waits
  // for `finished`, such as the one in `finish`, ends after a cancel as well.
  EXPECT_EQ(cancelled["finished"], true);
  EXPECT_GE(cancelled["done"].get<int>(), 1);  // what was read is kept
}

TEST_F(Batch, NotesThatAreNotChecked) {
  // This note is exactly 2 MiB (2 * 1024 * 1024 bytes) and is still checked; the next is one byte
  // longer and is not. Together they pin the limit as inclusive.
  v.write("big.md", std::string(2097152, 'a'));
  v.write("bigger.md", std::string(2097153, 'a'));
  // Both files were written after the session opened, so it has to be told of them before a vault
  // scope can queue them.
  ASSERT_TRUE(s.refresh_paths({"big.md", "bigger.md"}));
  run.ok("batch.start", {{"scope", "vault"}, {"lint", false}});
  run.ok("batch.step", {{"budget_ms", 1000}});
  auto listed = run.ok("batch.proposals", {{"status", "not_edited"}});
  ASSERT_EQ(listed["proposals"].size(), 1u);
  EXPECT_EQ(listed["proposals"][0], (Value{{"changes", 0}, {"path", "bigger.md"}, {"reason", "the note is over 2 MiB"},
                                           {"status", "not_edited"}}));
  // The oversized note was not checked, so its proposal carries 0 in place of a hash of the text.
  EXPECT_EQ(run.ok("batch.proposal", {{"path", "bigger.md"}})["content_hash"], 0);

  // With the linter switched off in the configuration, the lint check marks
  // every note it reads.
  s.config.lint.enabled = false;
  // `lint` isn't named here and there is no find, so the check is on for the batch while the
  // configuration has it off. That conflict is what puts the reason on the note.
  run.ok("batch.start", {{"scope", "note"}, {"path", "Projects/a.md"}});
  run.ok("batch.step");
  EXPECT_EQ(s.batch.proposals.at(0).reason, "lint is off");

  // A note removed after it was queued.
  run.ok("batch.start", {{"scope", "note"}, {"path", "Projects/a.md"}, {"lint", false}});
  // The file goes without a refresh, so the queue still names it and the failure only appears when
  // the step tries to read it. The step itself succeeds and records the problem on the note.
  std::filesystem::remove(v.root() / "Projects/a.md");
  run.ok("batch.step");
  EXPECT_EQ(s.batch.proposals.at(0).reason, "cannot read the note");
  EXPECT_EQ(s.batch.proposals.at(0).status, engine::batch::types::ProposalStatus::NotEdited);
}

TEST_F(Batch, ProposalsListAndOneProposalWithLines) {
  // The filter is matched with its case, and it is checked even before any batch was started.
  EXPECT_EQ(cmd("batch.proposals", {{"status", "Proposed"}}),
            "invalid_params: `status` is `proposed`, `needs_review`, `not_edited` or `clean`, not `Proposed`");
  finish({{"scope", "vault"}, {"lint", false}});
  auto listed = run.ok("batch.proposals", {{"status", "proposed"}});
  // The list gives `changes` as a count and `reason` as an explicit null, while `batch.proposal`
  // gives the changes themselves.
  EXPECT_EQ(listed, (Value{{"proposals", {{{"changes", 1}, {"path", "Projects/a.md"}, {"reason", nullptr},
                                           {"status", "proposed"}}}},
                           {"truncated", false}}));
  // Without a filter the clean notes are listed too, so all 4 queued notes appear.
  EXPECT_EQ(run.ok("batch.proposals")["proposals"].size(), 4u);
  auto one = run.ok("batch.proposal", {{"path", "Projects/a.md"}});
  // The status is spelled differently in the two answers: `Proposed` for a single proposal,
  // `proposed` in the list and its filter.
  EXPECT_EQ(one["status"], "Proposed");
  EXPECT_EQ(one["content_hash"], engine::batch::propose::hash_text(kUnformatted));
  // `line` counts from 1 in the whole note. The range is in bytes with its end excluded, so 20 -
  // 13 = 7 is the length of `before`.
  EXPECT_EQ(one["changes"][0], (Value{{"after", "{\n  \"a\": 1\n}"},
                                      {"before", "{\"a\":1}"},
                                      {"decision", "Pending"},
                                      {"id", 0},
                                      {"kind", "Json"},
                                      {"line", 4},
                                      {"range", {{"end", 20}, {"start", 13}}},
                                      {"rule", nullptr},
                                      {"safe", true}}));
  v.write("Projects/a.md", "\n" + kUnformatted);  // changed on disk: no line
  // The line is worked out from the note as it is now, so it is left out once the text differs
  // from what was checked. The key is missing, not null. The proposal itself stays readable.
  EXPECT_FALSE(run.ok("batch.proposal", {{"path", "Projects/a.md"}})["changes"][0].contains("line"));
  EXPECT_EQ(cmd("batch.proposal", {{"path", "nope.md"}}), "not_found: `nope.md` has no proposal yet");
}

TEST_F(Batch, Decide) {
  // This note gets two changes: 0 is the unlabelled object, which is not safe, and 1 is the
  // labelled array, which is. The pair lets the test tell accepting a note from accepting one
  // change.
  v.write("mixed.md", "```\n{\"b\":2}\n```\n\n```json\n[1,2]\n```\n");
  ASSERT_TRUE(s.refresh_paths({"mixed.md"}));
  finish({{"scope", "vault"}, {"lint", false}});
  struct Bad {
    Value params;
    std::string outcome;
  };
  // Each row is refused before anything is decided. That matters below, where `all` must find the
  // proposals still undecided and count exactly one.
  const Bad bad[] = {
      {{{"decision", "maybe"}}, "invalid_params: `decision` is `accept`, `skip` or `pending`, not `maybe`"},
      {{{"decision", "accept"}, {"path", "mixed.md"}, {"change_id", -1}},
       "invalid_params: `change_id` must be an integer from 0 up"},
      {{{"decision", "accept"}, {"change_id", 0}}, "invalid_params: `change_id` needs a `path`"},
      {{{"decision", "accept"}}, "invalid_params: `path` is required, unless `all` is true"},
      {{{"decision", "skip"}, {"all", true}},
       "invalid_params: `all` only accepts: a whole vault is reviewed change by change otherwise"},
      {{{"decision", "accept"}, {"path", "nope.md"}}, "not_found: `nope.md` has no proposal yet"},
      {{{"decision", "accept"}, {"path", "mixed.md"}, {"change_id", 9}}, "not_found: `mixed.md` has no change `9`"},
  };
  for (const auto& b : bad) EXPECT_EQ(cmd("batch.decide", b.params), b.outcome) << b.params.dump();
  // The decision is missing altogether. Only the code is compared here, not the wording.
  EXPECT_EQ(run.registry.run(s, "batch.decide", Value::object()).error().code(), "invalid_params");

  // `all` accepts only proposals whose every change is safe.
  EXPECT_EQ(run.ok("batch.decide", {{"decision", "accept"}, {"all", true}}), (Value{{"decided", 1}}));
  EXPECT_EQ(run.ok("batch.status")["accepted"], 1);
  // Naming the note accepts its unsafe change as well, so 2 changes are decided.
  EXPECT_EQ(run.ok("batch.decide", {{"decision", "accept"}, {"path", "mixed.md"}}),
            (Value{{"decided", 2}, {"path", "mixed.md"}}));
  // A later decision on a single change replaces the one taken for the whole note and leaves its
  // neighbour accepted. What stays accepted is the change in `Projects/a.md` and change 1 of
  // `mixed.md`.
  EXPECT_EQ(run.ok("batch.decide", {{"decision", "skip"}, {"path", "mixed.md"}, {"change_id", 0}}),
            (Value{{"decided", 1}, {"path", "mixed.md"}}));
  EXPECT_EQ(run.ok("batch.status")["accepted"], 2);
  EXPECT_EQ(run.ok("batch.proposal", {{"path", "mixed.md"}})["status"], "NeedsReview");  // deciding keeps the status
}

TEST_F(Batch, ApplyWritesEachNoteOnceAndSkipsChangedOnes) {
  v.write("other.md", "```json\n[1,2]\n```\n");
  v.write("same.md", "```json\n[3]\n```\nalpha\n");
  ASSERT_TRUE(s.refresh_paths({"other.md", "same.md"}));
  // Naming `json` beside the find keeps the JSON check on, so `same.md` gets a formatting change
  // and a replacement in one proposal.
  finish({{"scope", "vault"}, {"lint", false}, {"replace_find", "alpha"}, {"json", true}});
  run.ok("batch.decide", {{"decision", "accept"}, {"all", true}});
  // Accepting by path takes both changes of the note, whatever `all` made of it.
  run.ok("batch.decide", {{"decision", "accept"}, {"path", "same.md"}});
  // The JSON block and its offsets stay as they were and only a line is added at the end. The
  // accepted change would still fit, so the skip shows that the whole note must be unchanged, not
  // just the range.
  v.write("other.md", "```json\n[1,2]\n```\nedited\n");
  auto r = run.ok("batch.apply");
  EXPECT_EQ(r, (Value{{"failed", Value::array()},
                      {"skipped", {{{"path", "other.md"}, {"reason", "changed since the check"}}}},
                      {"written", 2}}));
  EXPECT_EQ(v.read("Projects/a.md"), kFormatted);
  EXPECT_EQ(v.read("same.md"), "```json\n[\n  3\n]\n```\nalpha\n");  // a match replaced by itself
  EXPECT_EQ(v.read("other.md"), "```json\n[1,2]\n```\nedited\n");
  // An applied note turns clean, so its changes aren't offered again.
  EXPECT_EQ(run.ok("batch.proposal", {{"path", "Projects/a.md"}})["status"], "Clean");
  EXPECT_EQ(run.ok("batch.status")["running"], false);
  // Nothing accepted is left: a second apply writes nothing.
  EXPECT_EQ(run.ok("batch.apply")["written"], 0);
}

TEST_F(Batch, ApplyWritesTheOtherNotesWhenOneCannotBeWritten) {
  // A note that is a link into the program's own folder reads, but is never
  // written: the notes written with it are still written.
  v.write(".vellumtide/kept.md", kUnformatted);
  // The link sits in the vault's root, so it is queued and read like any other note, while the
  // file it leads to lies in a reserved folder.
  std::filesystem::create_symlink(v.root() / ".vellumtide/kept.md", v.root() / "linked.md");
  v.write("z.md", kUnformatted);
  ASSERT_TRUE(s.refresh_paths({"linked.md", "z.md"}));
  finish({{"scope", "vault"}, {"lint", false}});
  // The three are `Projects/a.md`, `linked.md` and `z.md`. By path the failing note falls between
  // the other two, so there is one on each side of it.
  ASSERT_EQ(run.ok("batch.decide", {{"decision", "accept"}, {"all", true}})["decided"], 3);
  auto r = run.ok("batch.apply");
  EXPECT_EQ(r["written"], 2);
  EXPECT_EQ(r["skipped"], Value::array());
  ASSERT_EQ(r["failed"].size(), 1u) << r.dump();
  EXPECT_EQ(r["failed"][0]["path"], "linked.md");
  EXPECT_EQ(v.read(".vellumtide/kept.md"), kUnformatted);
  EXPECT_EQ(v.read("Projects/a.md"), kFormatted);
  EXPECT_EQ(v.read("z.md"), kFormatted);
  // The failed note keeps its status, unlike a written one, which becomes clean.
  EXPECT_EQ(run.ok("batch.proposal", {{"path", "linked.md"}})["status"], "Proposed");
}

TEST_F(Batch, ApplyGoesThroughAnOpenBuffer) {
  run.ok("buffer.open", {{"path", "Projects/a.md"}});
  finish({{"scope", "note"}, {"path", "Projects/a.md"}, {"lint", false}});
  run.ok("batch.decide", {{"decision", "accept"}, {"path", "Projects/a.md"}});
  EXPECT_EQ(run.ok("batch.apply")["written"], 1);
  // With a buffer open, the apply changes the buffer's text. The note still counts as written in
  // the answer, although the file on disk is untouched.
  EXPECT_EQ(s.buffer("Projects/a.md")->text, kFormatted);
  EXPECT_EQ(v.read("Projects/a.md"), kUnformatted);  // the buffer holds it until saved
  run.ok("buffer.undo", {{"path", "Projects/a.md"}});
  EXPECT_EQ(s.buffer("Projects/a.md")->text, kUnformatted);  // one undoable edit
}

TEST_F(Batch, LintFixesBecomeChanges) {
  v.write("spaced.md", "a  b\n");
  ASSERT_TRUE(s.refresh_paths({"spaced.md"}));
  // The linter is on here because there is no find and no switch. The text has no code block, so
  // the other checks add nothing and the one change must come from a lint rule.
  finish({{"scope", "note"}, {"path", "spaced.md"}});
  auto one = run.ok("batch.proposal", {{"path", "spaced.md"}});
  ASSERT_EQ(one["changes"].size(), 1u) << one.dump();
  EXPECT_EQ(one["changes"][0]["kind"], "Lint");
  EXPECT_EQ(one["changes"][0]["rule"], "double-space");
  run.ok("batch.decide", {{"decision", "accept"}, {"path", "spaced.md"}});
  EXPECT_EQ(run.ok("batch.apply")["written"], 1);
  EXPECT_EQ(v.read("spaced.md"), "a b\n");
}

TEST(BatchReadOnly, StartAndApplyAreDisabled) {
  TempVault v;
  auto s = v.open_read_only();
  Runner run(s);
  std::vector<std::string> disabled;
  for (const auto& info : run.registry.list(s)) {
    // Only commands that are disabled are collected, but the menu path is checked for every batch
    // command, enabled or not.
    if (info.id.starts_with("batch.") && !info.enabled) disabled.push_back(info.id);
    if (info.id.starts_with("batch.")) {
      EXPECT_TRUE(info.menu_path.empty());
    }
  }
  // Starting and applying are refused in a read-only session; the other batch commands stay
  // enabled, as the status call below shows. The comparison also fixes the order in which the
  // registry lists them.
  EXPECT_EQ(disabled, (std::vector<std::string>{"batch.apply", "batch.start"}));
  EXPECT_EQ(run.ok("batch.status")["total"], 0);
}

}  // namespace

// A session that builds its indexes on first use reads the batch from the
// note index and the linter's learning alone, with the answers of a session
// that built everything at its open.
TEST(BatchOnFirstUse, SameProposalsWithOnlyWhatTheBatchReads) {
  TempVault v;
  // Enough notes for the learned list marker to win, and one that differs.
  for (int i = 0; i < 24; ++i) v.write("n" + std::to_string(i) + ".md", "* item\n");
  v.write("odd.md", "- item\n");
  // Reviews the whole vault with the linter on and returns the proposal for the note that differs.
  // The batch stays in the session, so a runner made later for the same session can still decide
  // and apply it.
  const auto review = [](engine::vault::session::Session& s) {
    Runner run(s);
    run.ok("batch.start", {{"scope", "vault"}});
    while (run.ok("batch.step", {{"budget_ms", 1000}})["finished"] != true) {
    }
    return run.ok("batch.proposal", {{"path", "odd.md"}});
  };
  Value expected;
  {
    auto eager = v.open();
    expected = review(eager);
  }  // its lock is let go
  auto lazy = engine::vault::session::Session::open_with(v.root(), {}, 1,
                                                         engine::vault::session::Indexing::OnFirstUse);
  ASSERT_TRUE(lazy);
  // Without this check the comparison below could pass with two proposals that are both empty.
  ASSERT_EQ(expected["changes"].size(), 1u) << expected.dump();
  EXPECT_EQ(expected["changes"][0]["rule"], "list-marker");
  // The whole answer is compared, so the ranges, the content hash and the rule must agree, not
  // just the number of changes.
  EXPECT_EQ(review(*lazy), expected);
  // The full review, linter included, ran without the deferred indexes being built. Only the write
  // below ends the deferral.
  EXPECT_TRUE(lazy->indexes_deferred());
  // Writing the accepted change meets every index built.
  Runner run(*lazy);
  run.ok("batch.decide", {{"decision", "accept"}, {"path", "odd.md"}});
  EXPECT_EQ(run.ok("batch.apply")["written"], 1);
  EXPECT_FALSE(lazy->indexes_deferred());
  EXPECT_EQ(v.read("odd.md"), "* item\n");
}
