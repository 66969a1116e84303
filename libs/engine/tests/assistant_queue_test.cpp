// The pending assistant writes, the write grant, the status and the core
// plugin switches.
#include <gtest/gtest.h>

#include "ai/assistant_commands.hpp"
#include "command_runner.hpp"
#include "engine/ai/assistant_gate.hpp"
#include "engine/ai/assistant_queue.hpp"
#include "vault_fixture.hpp"

namespace {

namespace queue = engine::ai::assistant_queue;
using fixture::Runner;
using fixture::TempVault;
using json::Value;

// Builds a queue entry by position, so the arguments must keep the member order of PendingChange:
// id, kind, path, tool, old text, new text, creation time. The tool is fixed to "edit_tool" and
// the time to 99, which is what the rows below expect. A missing `old` or `next` stays unset, and
// that differs from an empty string.
queue::PendingChange change(std::uint64_t id, queue::PendingKind kind, std::string path,
                            std::optional<std::string> old = std::nullopt,
                            std::optional<std::string> next = std::nullopt) {
  return {id, std::move(kind), std::move(path), "edit_tool", std::move(old), std::move(next), 99};
}

// Member order matters. The vault exists first, the comma expression then writes both notes before
// the session opens on them, and the runner binds to that session last. Destruction runs in
// reverse, so the session is gone before its folder. `b.md` links to `a.md`, which lets a rename
// show whether inbound links follow.
struct Pending : ::testing::Test {
  TempVault v;
  engine::vault::session::Session s = (v.write("a.md", "alpha\n"), v.write("b.md", "[[a]]\n"), v.open());
  Runner run{s};

  // Gives the result as one string, "code: message" on failure, so a test can compare the error
  // code and its text in a single check.
  std::string cmd(std::string_view id, Value params = Value::object()) {
    return fixture::outcome(run.registry, s, id, params);
  }
  // Ids in queue order, not sorted, so the tests can see an entry move.
  std::vector<std::uint64_t> queued() const { return s.pending.ids(); }
};

TEST_F(Pending, AnEmptyQueue) {
  EXPECT_EQ(run.ok("assistant.pending"), (Value{{"count", 0}, {"pending", Value::array()}}));
  EXPECT_EQ(run.ok("assistant.accept"), (Value{{"accepted", Value::array()}, {"remaining", 0}}));
  EXPECT_EQ(run.ok("assistant.reject"), (Value{{"rejected", Value::array()}, {"remaining", 0}}));
  // The registry refuses a null `id`; the handler alone reads it as "every change".
  s.pending.put_back(change(1, queue::kind::Opaque{"x"}, "a.md"));
  // Calls the handler directly because the registry would stop the null first. The opaque change
  // is counted under "accepted" but not applied, so it stays queued and the reject two lines down
  // still has something to remove.
  auto all = engine::ai::assistant_commands::accept(s, Value{{"id", nullptr}});
  ASSERT_TRUE(all);
  EXPECT_EQ((*all)["accepted"].size(), 1u);
  EXPECT_EQ(engine::ai::assistant_commands::reject(s, Value{{"id", nullptr}})->at("remaining"), 0);
  EXPECT_EQ(cmd("assistant.accept", {{"id", 1}}), "not_found: no pending change 1");
  EXPECT_EQ(cmd("assistant.reject", {{"id", 1}}), "not_found: no pending change 1");
  // Ids are unsigned 64-bit values, so -1 cannot name a change. It is reported as a bad parameter,
  // not as a change that was not found.
  EXPECT_EQ(cmd("assistant.accept", {{"id", -1}}), "invalid_params: `assistant.accept` takes `id` as a number");
  EXPECT_EQ(cmd("assistant.reject", {{"id", -1}}), "invalid_params: `assistant.reject` takes `id` as a number");
  // The registry refuses a fraction before the handler runs.
  EXPECT_EQ(run.registry.run(s, "assistant.accept", Value{{"id", 1.5}}).error().code(), "invalid_params");
}

TEST_F(Pending, RowsAndReject) {
  s.pending.put_back(change(4, queue::kind::Opaque{"move the heading"}, "a.md"));
  s.pending.put_back(change(2, queue::kind::Modify{}, "a.md", "alpha\n", "beta\n"));
  // The ids arrive as 4, then 2. `highest` is the largest id seen so far, not the latest one.
  EXPECT_EQ(s.pending.highest, 4u);
  auto listed = run.ok("assistant.pending");
  EXPECT_EQ(listed["count"], 2);
  // The row for 4 comes before the row for 2: the list keeps queue order and does not sort by id.
  // Texts that were not given show as null, not as empty strings.
  EXPECT_EQ(listed["pending"][0], (Value{{"created_at", 99},
                                         {"detail", "move the heading"},
                                         {"id", 4},
                                         {"kind", "opaque"},
                                         {"new", nullptr},
                                         {"old", nullptr},
                                         {"path", "a.md"},
                                         {"tool", "edit_tool"}}));
  EXPECT_EQ(listed["pending"][1]["detail"], "");
  EXPECT_EQ(listed["pending"][1]["new"], "beta\n");
  // An explicit `all: false` beside an `id` changes nothing: only change 2 goes. Rejecting drops
  // the entry and leaves the note as it was.
  auto r = run.ok("assistant.reject", {{"id", 2}, {"all", false}});
  EXPECT_EQ(r["rejected"][0]["id"], 2);
  EXPECT_EQ(r["remaining"], 1);
  EXPECT_EQ(v.read("a.md"), "alpha\n");
  EXPECT_EQ(run.ok("assistant.reject")["rejected"].size(), 1u);
  EXPECT_TRUE(s.pending.changes.empty());
  // Emptying the queue does not lower the mark. It cannot be worked out again from the entries
  // still listed.
  EXPECT_EQ(s.pending.highest, 4u);
}

TEST_F(Pending, OpaqueStaysAndMovesToTheEnd) {
  s.pending.put_back(change(1, queue::kind::Opaque{"x"}, "a.md"));
  s.pending.put_back(change(2, queue::kind::Opaque{"y"}, "b.md"));
  // Accepting 1 turns {1, 2} into {2, 1}, and accepting 2 at the end of the round turns it back
  // into {1, 2}. The second round therefore starts from the same order and must give the same
  // answer, which shows that a refused accept leaves the entry intact.
  for (int round = 0; round < 2; ++round) {
    auto r = run.ok("assistant.accept", {{"id", 1}});
    EXPECT_EQ(r["accepted"][0], (Value{{"applied", false},
                                       {"id", 1},
                                       {"path", "a.md"},
                                       {"reason", "opaque: the user applies it from the panel"},
                                       {"tool", "edit_tool"}}));
    EXPECT_EQ(r["remaining"], 2);
    EXPECT_EQ(queued(), (std::vector<std::uint64_t>{2, 1}));
    run.ok("assistant.accept", {{"id", 2}});
  }
}

// Each case queues one change, accepts it by id and expects a conflict. Failed changes stay
// queued, so the list grows during the loop and the ids have to be distinct for each accept to
// reach its own case.
TEST_F(Pending, ConflictsOfEveryKind) {
  // Makes `Folder` exist, so the last case can show that a folder blocks a rename target just as a
  // note does.
  v.write("Folder/x.md", "x\n");
  struct Case {
    queue::PendingChange change;
    std::string outcome;
  };
  // For a rename the `next` argument holds the target path, not text. A modify without `old` skips
  // the text comparison but still needs a readable note at its path, as cases 5 and 6 show.
  const Case cases[] = {
      {change(1, queue::kind::Create{}, "a.md", std::nullopt, "new"),
       "conflict: `a.md` exists now; it did not when the change was queued"},
      {change(2, queue::kind::Modify{}, "a.md", "old text\n", "new"), "conflict: `a.md` changed since it was queued"},
      // Same length, one byte apart: compared byte for byte.
      {change(3, queue::kind::Modify{}, "a.md", "alphA\n", "new"), "conflict: `a.md` changed since it was queued"},
      {change(4, queue::kind::Modify{}, "a.md", "alpha\n", std::nullopt), "conflict: `a.md` has nothing to write"},
      {change(5, queue::kind::Modify{}, "gone.md", std::nullopt, "new"),
       "conflict: `gone.md` is no longer a readable note: it changed since the change was queued"},
      {change(6, queue::kind::Modify{}, "a.txt", std::nullopt, "new"),
       "conflict: `a.txt` is no longer a readable note: it changed since the change was queued"},
      {change(7, queue::kind::Delete{}, "gone.md"),
       "conflict: `gone.md` cannot be checked any more: `gone.md` does not exist"},
      {change(8, queue::kind::Delete{}, "a.md", "other\n"), "conflict: `a.md` changed since it was queued"},
      {change(9, queue::kind::Rename{}, "a.md"), "conflict: the rename has no target"},
      {change(10, queue::kind::Rename{}, "gone.md", std::nullopt, "c.md"),
       "conflict: `gone.md` is gone; the rename cannot run"},
      {change(11, queue::kind::Rename{}, "a.md", std::nullopt, "b.md"),
       "conflict: `b.md` is taken; the rename cannot run"},
      {change(12, queue::kind::Rename{}, "a.md", std::nullopt, "Folder"),
       "conflict: `Folder` is taken; the rename cannot run"},
  };
  for (const auto& c : cases) {
    s.pending.put_back(c.change);
    EXPECT_EQ(cmd("assistant.accept", {{"id", c.change.id}}), c.outcome);
    // Still listed, now last.
    EXPECT_EQ(run.ok("assistant.pending")["pending"].back()["id"], c.change.id);
  }
  // Zero is an ordinary id that happens not to be queued. It does not mean "every change".
  auto outside = cmd("assistant.accept", {{"id", 0}});
  EXPECT_EQ(outside, "not_found: no pending change 0");
  // A path that leaves the vault is a conflict too, whether it is the source here or the target
  // below, and the wording differs between the two. Only the start of the message is compared.
  s.pending.put_back(change(20, queue::kind::Rename{}, "../up.md", std::nullopt, "c.md"));
  EXPECT_TRUE(cmd("assistant.accept", {{"id", 20}}).starts_with("conflict: `../up.md` cannot be checked any more: "));
  s.pending.put_back(change(21, queue::kind::Rename{}, "a.md", std::nullopt, "../c.md"));
  EXPECT_TRUE(cmd("assistant.accept", {{"id", 21}}).starts_with("conflict: `../c.md` cannot be used: "));
  // After all those refused changes both notes still hold their first text and no rename target
  // was created.
  EXPECT_EQ(v.read("a.md"), "alpha\n");
  EXPECT_EQ(v.read("b.md"), "[[a]]\n");
  EXPECT_FALSE(v.exists("c.md"));
}

// The four changes build on each other and must be accepted in id order: 1 rewrites `a.md`, 3
// renames it to `c.md`, and 4 deletes `c.md` only because its `old` text equals what 1 wrote.
TEST_F(Pending, AppliedChanges) {
  s.pending.put_back(change(1, queue::kind::Modify{}, "a.md", std::nullopt, "overwritten\n"));
  // A create without text makes an empty note, along with its missing folder, whereas a modify
  // without text is a conflict.
  s.pending.put_back(change(2, queue::kind::Create{}, "new/empty.md"));
  s.pending.put_back(change(3, queue::kind::Rename{}, "a.md", std::nullopt, "c.md"));
  s.pending.put_back(change(4, queue::kind::Delete{}, "c.md", "overwritten\n"));
  auto r = run.ok("assistant.accept", {{"id", 1}});
  EXPECT_EQ(r["accepted"][0], (Value{{"applied", true}, {"id", 1}, {"path", "a.md"}, {"tool", "edit_tool"}}));
  EXPECT_EQ(v.read("a.md"), "overwritten\n");
  run.ok("assistant.accept", {{"id", 2}});
  EXPECT_TRUE(v.exists("new/empty.md"));
  EXPECT_EQ(v.read("new/empty.md"), "");
  run.ok("assistant.accept", {{"id", 3}});
  EXPECT_EQ(v.read("b.md"), "[[c]]\n");  // inbound links follow the rename
  run.ok("assistant.accept", {{"id", 4}});
  EXPECT_FALSE(v.exists("c.md"));
  EXPECT_TRUE(s.pending.changes.empty());
}

// Accepting everything does not stop at the first failure. A conflict becomes a row in the result,
// while accepting a single id turns the same conflict into a command error.
TEST_F(Pending, AcceptEverythingReportsFailuresAndTriesEachOnce) {
  s.pending.put_back(change(1, queue::kind::Modify{}, "a.md", "stale\n", "x"));
  s.pending.put_back(change(2, queue::kind::Opaque{"d"}, "b.md"));
  s.pending.put_back(change(3, queue::kind::Modify{}, "b.md", "[[a]]\n", "[[a]] ok\n"));
  auto r = run.ok("assistant.accept", {{"all", true}});
  EXPECT_EQ(r["accepted"][0],
            (Value{{"applied", false}, {"conflict", "`a.md` changed since it was queued"}, {"id", 1}}));
  EXPECT_EQ(r["accepted"][1]["reason"], "opaque: the user applies it from the panel");
  EXPECT_EQ(r["accepted"][2]["applied"], true);
  EXPECT_EQ(r["remaining"], 2);
  // Starting from {1, 2, 3}, change 1 conflicts and goes to the end, 2 is opaque and follows it,
  // and 3 is applied and leaves, which gives {1, 2}. Since failed entries return to the queue, a
  // loop that ran until it was empty would not finish.
  EXPECT_EQ(queued(), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(v.read("b.md"), "[[a]] ok\n");
}

TEST_F(Pending, StatusAndTheWriteGrant) {
  s.assistant_settings.agent = "helper";
  s.assistant_settings.command = "helper --acp";
  s.assistant_settings.allow_write = true;
  s.pending.put_back(change(1, queue::kind::Opaque{"d"}, "a.md"));
  // `allow_write` comes from the settings and `session_write` from the grant command, so one can
  // be true while the other is false. `allow_delete` and `review_writes` are not set here and show
  // their defaults.
  EXPECT_EQ(run.ok("assistant.status"), (Value{{"agent", "helper"},
                                               {"allow_delete", false},
                                               {"allow_write", true},
                                               {"configured", true},
                                               {"pending", 1},
                                               {"review_writes", true},
                                               {"session_write", false}}));
  EXPECT_EQ(run.ok("assistant.grant_write", {{"session", true}}), (Value{{"session_write", true}}));
  EXPECT_EQ(run.ok("assistant.status")["session_write"], true);
  EXPECT_EQ(run.ok("assistant.grant_write", {{"session", false}}), (Value{{"session_write", false}}));
  EXPECT_EQ(run.ok("assistant.status")["session_write"], false);
  // `session` has no default and is not converted from a string, so a grant has to be spelled out
  // as a boolean.
  EXPECT_EQ(run.registry.run(s, "assistant.grant_write", Value::object()).error().code(), "invalid_params");
  EXPECT_EQ(run.registry.run(s, "assistant.grant_write", Value{{"session", "yes"}}).error().code(), "invalid_params");
}

// Rejecting and granting stay enabled on a read-only vault: one only edits the queue and the other
// only sets a session flag.
TEST(PendingReadOnly, OnlyAcceptAndTheChatWritersAreDisabled) {
  TempVault v;
  auto s = v.open_read_only();
  Runner run(s);
  std::vector<std::string> disabled;
  for (const auto& info : run.registry.list(s)) {
    if (!info.id.starts_with("assistant.")) continue;
    EXPECT_TRUE(info.menu_path.empty()) << info.id;
    EXPECT_FALSE(info.shortcut) << info.id;
    if (!info.enabled) disabled.push_back(info.id);
  }
  // Comparing whole vectors also fixes the order in which the registry lists these commands.
  EXPECT_EQ(disabled, (std::vector<std::string>{"assistant.accept", "assistant.chat_append", "assistant.chat_delete"}));
  EXPECT_EQ(run.ok("assistant.grant_write", {{"session", true}})["session_write"], true);
  EXPECT_EQ(run.ok("assistant.reject")["remaining"], 0);
}

TEST(AssistantGate, CorePluginSwitches) {
  using engine::ai::assistant_gate::core_plugin_off;
  TempVault v;
  auto s = v.open_read_only();
  EXPECT_EQ(core_plugin_off(s, "calendar.add"), std::nullopt);
  // Two switches can turn a plugin off: the core list, and a false entry in `plugin_tools`. A true
  // entry cannot bring back a plugin that the core list disables.
  s.plugin_settings.core_disabled = {"calendar"};
  s.assistant_settings.plugin_tools = {{"knowledge", false}, {"calendar", true}};
  EXPECT_EQ(core_plugin_off(s, "calendar.add"), "calendar");  // the core switch wins
  EXPECT_EQ(core_plugin_off(s, "knowledge.related"), "knowledge");
  // The plugin name is the part before the dot. An id without a dot matches no plugin, even though
  // `calendar` is disabled at this point.
  EXPECT_EQ(core_plugin_off(s, "calendar"), std::nullopt);
  EXPECT_EQ(core_plugin_off(s, "note.read"), std::nullopt);
  s.assistant_settings.plugin_tools["knowledge"] = true;
  EXPECT_EQ(core_plugin_off(s, "knowledge.related"), std::nullopt);
}

}  // namespace
