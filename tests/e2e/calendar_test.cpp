// The calendar commands end to end: through `run` and through the MCP server.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include <fmt/format.h>
#include <vector>

#include "harness.hpp"
#include "json/json.hpp"

namespace {

using J = json::Value;

// Seeds a vault with a repeating event, an event that overlaps it and a dated task, then checks
// the calendar commands by their JSON output and by the files they write. `run` covers one command
// per process, so state passes from call to call only through the vault, and the order of calls
// within a test matters. The MCP tests instead feed a whole session to one server process on
// standard input and split its output into lines, one JSON answer each.
class CalendarCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // The rule yields five occurrences, 3 to 7 March, each with a reminder 15 minutes before its
    // start.
    dir.write("Calendar/standup.md",
              "---\ntitle: Standup\nstart: 2025-03-03T09:00\nend: 2025-03-03T09:15\nrepeat: FREQ=DAILY;COUNT=5\n"
              "reminders: [15]\n---\nNotes.\n");
    // Starts at 09:10 on 4 March, inside that day's standup, which lasts until 09:15; this is the
    // one conflict the tests count.
    dir.write("Calendar/clash.md", "---\ntitle: Clash\nstart: 2025-03-04T09:10\nend: 2025-03-04T10:00\n---\n");
    // The task lies outside the `Calendar` folder and still counts in the agenda and the weekly
    // review.
    dir.write("Projects/plan.md", "- [ ] Send plan \xF0\x9F\x93\x85 2025-03-05\n");
  }
  // Runs without `--json`, so the printed text is the bare result and callers index straight into
  // it. Unparsable output becomes a null value.
  J run(const std::string& id, const J& params) {
    auto r = e2e::cli({"--vault", dir.path().string(), "run", id, params.dump()});
    EXPECT_EQ(r.exit_code, 0) << id << ": " << r.err;
    auto v = json::parse(r.out, 64);
    return v ? *v : J();
  }
  e2e::TempDir dir;
};

TEST_F(CalendarCli, EveryCommandThroughRun) {
  // Seven entries: five standups, the clash and the dated task.
  EXPECT_EQ(run("calendar.agenda", {{"from", "2025-03-03"}, {"to", "2025-03-09"}})["count"], 7);
  EXPECT_EQ(run("calendar.next", {{"limit", 2}})["count"], 0);  // everything lies in the past
  // Slots are in minutes from midnight, so 600 to 1080 is 10:00 to 18:00. The standup and the
  // clash together fill 09:00 to 10:00, and the time before them is not offered.
  EXPECT_EQ(run("calendar.free", {{"day", "2025-03-04"}})["slots"], (J{{{"start", 600}, {"end", 1080}}}));
  EXPECT_EQ(run("calendar.conflicts", {{"from", "2025-03-04"}, {"to", "2025-03-04"}})["count"], 1);
  // The index is the day of the year counted from zero: 31 days of January and 28 of February make
  // 59, and 3 more reach 4 March.
  EXPECT_EQ(run("calendar.year", {{"year", 2025}})["counts"][62], 2);  // 4 March: an occurrence and the clash
  EXPECT_EQ(run("calendar.parse", {{"text", "lunch 2025-03-05 at 12:30 for 1h"}})["event"]["end"], "2025-03-05T13:30");
  // The week is named by a day inside it; the task dated that same day is the open one.
  EXPECT_EQ(run("calendar.review", {{"week", "2025-03-05"}})["review"]["tasks_open"].size(), 1u);
  EXPECT_EQ(run("calendar.filter_save", {{"name", "Team"}, {"query", {{"group", "day"}}}})["count"], 1);
  EXPECT_EQ(run("calendar.filters", J::object())["filters"][0]["name"], "Team");
  EXPECT_EQ(run("calendar.filter_delete", {{"name", "Team"}})["count"], 0);
  // A reminder key joins the note path, the start of the occurrence and the minutes of lead time,
  // so each occurrence of a repeating event has its own key.
  const std::string key = "Calendar/standup.md|2025-03-04T09:00|15";
  EXPECT_EQ(run("calendar.reminders", {{"now", "2025-03-04T08:00"}})["inbox"]["upcoming"][0]["key"], key);
  // The reminder falls due at 08:45, 15 minutes before 09:00. The tick at 08:00 therefore reports
  // nothing, and the one at 08:50 reports it.
  EXPECT_EQ(run("calendar.reminders_tick", {{"now", "2025-03-04T08:00"}})["notify"], J::array());
  EXPECT_EQ(run("calendar.reminders_tick", {{"now", "2025-03-04T08:50"}})["notify"][0]["key"], key);
  // No length is passed, so the 5 minutes are the command's default.
  EXPECT_EQ(run("calendar.reminder_snooze", {{"key", key}, {"now", "2025-03-04T08:50"}})["minutes"], 5);
  EXPECT_EQ(run("calendar.reminder_dismiss", {{"key", key}})["dismissed"], key);
}

TEST_F(CalendarCli, EventCommandsThroughRun) {
  J added = run("calendar.add", {{"event", {{"title", "Review"}, {"start", "2025-03-06T14:00"}, {"end", "2025-03-06T15:00"}}}});
  // The note's path serves as the event's id in the calls that follow.
  const std::string id = added["path"];
  EXPECT_EQ(id, "Calendar/2025-03-06-review.md");
  EXPECT_EQ(run("calendar.edit", {{"id", id}, {"fields", {{"tags", {"q1"}}}}})["changed"], J{id});
  // Only a new start is given. The end moves along and keeps the length of one hour, which is why
  // the note must then end at 11:00. The file keeps its name, so `id` stays valid although its
  // date is now a day behind.
  EXPECT_EQ(run("calendar.move", {{"id", id}, {"start", "2025-03-07T10:00"}})["changed"], J{id});
  EXPECT_NE(dir.read(id).find("end: 2025-03-07T11:00"), std::string::npos);
  // The meeting note is named after the moved date, so this call has to come after the move.
  EXPECT_EQ(run("calendar.note", {{"id", id}})["path"], "Meetings/2025-03-07 Review.md");
  // Scope `this` splits a single occurrence off into a note of its own, named after that
  // occurrence's date and the new title.
  EXPECT_EQ(run("calendar.edit", {{"id", "Calendar/standup.md"}, {"fields", {{"title", "Moved"}}}, {"scope", "this"},
                                  {"occurrence", "2025-03-05"}})["created"],
            J{"Calendar/2025-03-05-moved.md"});
  EXPECT_EQ(run("calendar.bulk", {{"ids", {id, "Calendar/clash.md"}}, {"action", "tag"}, {"tag", "x"}, {"confirm", true}})["affected"], 2);
  // Deleting from the fourth occurrence onward shortens the series, so the note is listed as
  // changed and is not removed.
  EXPECT_EQ(run("calendar.delete", {{"id", "Calendar/standup.md"}, {"scope", "following"}, {"occurrence", "2025-03-06"}})["changed"],
            J{"Calendar/standup.md"});
  EXPECT_EQ(run("calendar.bulk_delete", {{"ids", {id}}, {"confirm", true}})["applied"], true);
}

TEST_F(CalendarCli, FeedCommandsThroughRun) {
  // The feed's id is the name in lower case, and the `webcal` scheme comes back as `https` in the
  // next check.
  EXPECT_EQ(run("calendar.feed_add", {{"name", "Team"}, {"url", "webcal://cal.test/team.ics?token=s3cret-token"}})["id"], "team");
  J due = run("calendar.sync_due", {{"now", "2025-03-03T08:00"}});
  EXPECT_EQ(due["feeds"][0]["url"], "https://cal.test/team.ics?token=s3cret-token");
  const std::string ics =
      "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:t1\nDTSTART:20250303T100000Z\nSUMMARY:Sync\nEND:VEVENT\nEND:VCALENDAR\n";
  // The caller passes in the feed's text, so the test needs no network. The feed must exist first,
  // since it is addressed by its id.
  EXPECT_EQ(run("calendar.sync_apply", {{"id", "team"}, {"text", ics}, {"etag", "W/\"1\""}, {"now", "2025-03-03T08:00"}}),
            (J{{"error", nullptr}, {"events", 1}, {"id", "team"}, {"skipped", 0}}));
  J agenda = run("calendar.agenda", {{"from", "2025-03-03"}, {"to", "2025-03-03"}});
  EXPECT_EQ(agenda["count"], 2);  // the standup and the feed's event
  // An event from a feed is identified by the feed's id and the UID from the calendar text.
  EXPECT_NE(agenda.dump().find("\"feed:team:t1\""), std::string::npos) << agenda.dump();
  EXPECT_EQ(run("calendar.feeds", J::object())["feeds"][0]["status"]["etag"], "W/\"1\"");
  EXPECT_EQ(run("calendar.google_calendars", {{"calendars", J::array({J{{"id", "h@x"}, {"name", "Holidays"}, {"enabled", true}}})}}),
            (J{{"count", 1}, {"enabled", 1}}));
  EXPECT_EQ(run("calendar.google_state", J::object())["calendars"][0]["id"], "h@x");
  EXPECT_EQ(run("calendar.google_disconnect", J::object())["disconnected"], true);
  EXPECT_EQ(run("calendar.feed_remove", {{"id", "team"}})["removed"], "team");
  EXPECT_EQ(run("calendar.feeds", J::object())["count"], 0);
  // Read last, once adding, syncing and removing have all had the chance to log; the token in the
  // feed's address must not show up there.
  EXPECT_EQ(dir.read(".vellumtide/calendar-sync.log").find("s3cret"), std::string::npos);
}

TEST_F(CalendarCli, TheSyncCycleStaysOffTheMcpServer) {
  // Written straight to disk with a token in the address, so that a leak in one of the answers
  // below would be noticed.
  dir.write(".vellumtide/calendar-feeds.json", R"([{"id":"team","name":"Team","url":"https://cal.test/t.ics?token=s3cret-token","refresh_minutes":60}])");
  // Doubled braces are literal ones for fmt. `args` goes in as raw JSON and must be valid as it
  // stands; the line feed ends the message.
  auto call = [](int id, std::string_view tool, std::string_view args) {
    return fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"{}","arguments":{}}}}})", id, tool, args) + "\n";
  };
  // Eleven messages but ten ids: the `initialized` notification has none and gets no answer.
  std::string requests =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"
      "\n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
      "\n"
      R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
      "\n" +
      call(3, "calendar_feeds", "{}") + call(4, "calendar_google_state", "{}") + call(5, "calendar_sync_due", R"({"force":true})") +
      call(6, "calendar_sync_apply", R"({"id":"team","text":"BEGIN:VCALENDAR\nEND:VCALENDAR\n"})") +
      call(7, "calendar_google_calendars", R"({"calendars":[]})") +
      call(8, "calendar_feed_add", R"({"name":"Mine","url":"https://x.test/m.ics"})") + call(9, "calendar_feed_remove", R"({"id":"mine"})") +
      call(10, "calendar_google_disconnect", "{}");
  // Both permission flags are given, so the refusals below cannot come from a missing right to
  // write or delete.
  auto r = e2e::cli({"--vault", dir.path().string(), "mcp", "--write", "--allow-delete"}, e2e::with_stdin(requests));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Keyed by request id, so the checks do not depend on the order of the answers.
  std::map<int, J> answers;
  std::size_t pos = 0;
  // Takes the output line by line; a last line without a line feed is still read, and lines that
  // are not JSON or have no id are skipped.
  while (pos < r.out.size()) {
    auto nl = r.out.find('\n', pos);
    if (auto v = json::parse(r.out.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos), 64); v && v->contains("id"))
      answers[(*v)["id"].get<int>()] = *v;
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  // Stops here on a missing answer, because `operator[]` on the map would quietly insert an empty
  // one and the checks below would read that.
  ASSERT_EQ(answers.size(), 10u) << r.out;
  const std::string tools = answers[2].dump();
  for (std::string_view offered : {"calendar_feeds", "calendar_feed_add", "calendar_google_state"})
    EXPECT_NE(tools.find(offered), std::string::npos) << offered;
  for (std::string_view hidden : {"calendar_sync_due", "calendar_sync_apply", "calendar_google_calendars"})
    EXPECT_EQ(tools.find(hidden), std::string::npos) << hidden;
  auto text = [&](int id) { return answers[id]["result"]["content"][0]["text"].get<std::string>(); };
  EXPECT_NE(text(3).find("\"count\": 1"), std::string::npos) << text(3);
  EXPECT_EQ(text(3).find("s3cret"), std::string::npos);
  // Being absent from the tool list is not enough: a call by name must be refused too. The refusal
  // arrives as a tool result with `isError`, and it must not quote the token.
  for (int refused : {5, 6, 7}) {
    EXPECT_EQ(answers[refused]["result"]["isError"], true) << answers[refused].dump();
    EXPECT_NE(text(refused).find("is not reachable over MCP"), std::string::npos) << text(refused);
    EXPECT_EQ(text(refused).find("s3cret"), std::string::npos);
  }
  // Compared with `true` by inequality, so a result that leaves `isError` out passes as well as
  // one that sets it to false.
  for (int allowed : {4, 8, 9, 10}) EXPECT_NE(answers[allowed]["result"]["isError"], true) << answers[allowed].dump();
  EXPECT_FALSE(std::filesystem::exists(dir.path() / ".vellumtide/calendar-sync.log"));
}

TEST_F(CalendarCli, ThroughTheMcpServer) {
  std::string requests =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"
      "\n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
      "\n"
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"calendar_agenda","arguments":{"from":"2025-03-03","to":"2025-03-09","group":"day"}}})"
      "\n"
      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"calendar_filter_save","arguments":{"name":"x","query":{}}}})"
      "\n";
  auto r = e2e::cli({"--vault", dir.path().string(), "mcp", "--write"}, e2e::with_stdin(requests));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Kept in order of arrival: 0 answers `initialize`, 1 the agenda, 2 the saved filter. The count
  // check below guards these positions.
  std::vector<J> answers;
  std::size_t pos = 0;
  while (pos < r.out.size()) {
    auto nl = r.out.find('\n', pos);
    auto line = r.out.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    if (auto v = json::parse(line, 64)) answers.push_back(*v);
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  ASSERT_EQ(answers.size(), 3u) << r.out;
  const std::string agenda = answers[1]["result"]["content"][0]["text"].get<std::string>();
  // The tool's text is itself indented JSON, so it is searched with a space after the colon.
  EXPECT_NE(agenda.find("\"label\": \"2025-03-05\""), std::string::npos) << agenda;
  EXPECT_NE(answers[2]["result"].dump().find("saved"), std::string::npos) << answers[2].dump();
  EXPECT_NE(dir.read(".vellumtide/calendar-filters.json").find("\"name\": \"x\""), std::string::npos);
}

}  // namespace
