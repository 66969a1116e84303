/*
 * Runs the calendar commands against small vaults of Markdown notes and compares their JSON
 * replies. Events come from frontmatter in the calendar folder, while due dates and dated task
 * lines come from notes elsewhere; the agenda merges them, and the free, conflicts, year, review
 * and next commands answer from the same kind of notes. Several tests check that the way of
 * loading, such as several workers, kept notes or pre-written output, never shows in the result.
 * The reminder tests pass `now` explicitly to get fixed moments, and inspect the state file that
 * carries reminders from one command to the next.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <string>

#include "calendar/time.hpp"
#include "calendar/load.hpp"
#include "calendar/reminders.hpp"
#include "engine/prewritten.hpp"
#include "folders_fixture.hpp"
#include "json/prewritten.hpp"

namespace {

using vt_test::VaultTest;
using J = json::Value;
namespace fs = std::filesystem;

class Calendar : public VaultTest {
 protected:
  // The closing fence is appended straight after the keys, so `keys` must end with a newline.
  void event(std::string_view name, std::string_view keys) { write("Calendar/" + std::string(name), "---\n" + std::string(keys) + "---\n"); }
  // The ids of an agenda's items, group by group: "label: a b | label: c".
  std::string agenda(J params) {
    // Without grouping the single group has an empty label, which is why expected texts begin with
    // ": ".
    J r = ok("calendar.agenda", params);
    std::string out;
    for (const auto& g : r["groups"]) {
      if (!out.empty()) out += " | ";
      out += g["label"].get<std::string>() + ":";
      for (const auto& it : g["items"]) out += " " + it["id"].get<std::string>() + "@" + it["start"].get<std::string>();
    }
    return out;
  }
};

// Today's date at UTC offset 0, as YYYY-MM-DD, for tests of commands that read the clock.
std::string today_text() {
  auto now = templates::date::DateTime::now_with_offset(0);
  return calendar::time::date_text(now->date());
}

TEST_F(Calendar, AgendaLoadsEventsOccurrencesDueDatesAndTasks) {
  // The rule gives 3, 4 and 5 March and the exception removes the 4th, so two occurrences are
  // expected, both under the file's own id.
  event("standup.md", "title: Standup\nstart: 2025-03-03T09:00\nend: 2025-03-03T09:15\nrepeat: FREQ=DAILY;COUNT=3\n"
                      "exceptions: [2025-03-04]\ntags: [team]\n");
  // Starts before the range but runs into it; it is listed with its real start, not the start of
  // the range.
  event("trip.md", "title: Trip\nstart: 2025-02-28\nend: 2025-03-02\n");
  event("sub/deep.md", "title: Deep\nstart: 2025-03-05T08:00\n");
  // The folder name only begins like the calendar folder's, so this is no event; a bare prefix
  // test would let it in.
  write("Calendars/not-mine.md", "---\ntitle: X\nstart: 2025-03-03\n---\n");
  write("Projects/report.md", "---\ndue: 2025-03-01T09:00\ndue: 2025-03-09\n---\n- [x]Pay rent \xF0\x9F\x93\x85 2025-03-01 by transfer\n"
                              "* [ ] \xF0\x9F\x93\x85 2025-03-02\n1. [ ] no \xF0\x9F\x93\x85 2025-03-02\n- [ ] bad \xF0\x9F\x93\x85 2025-3-1\n");
  open();
  EXPECT_EQ(agenda({{"from", "2025-03-01"}, {"to", "2025-03-05"}}),
            ": Calendar/trip.md@2025-02-28 Projects/report.md:5@2025-03-01 Projects/report.md@2025-03-01 "
            "Calendar/standup.md@2025-03-03T09:00 Calendar/sub/deep.md@2025-03-05T08:00 Calendar/standup.md@2025-03-05T09:00");
}

TEST_F(Calendar, AgendaItemsInFull) {
  event("standup.md", "title: Standup\nstart: 2025-03-03T09:00\nend: 2025-03-03T09:15\nrepeat: weekly\nreminders: [5]\n"
                      "tags: [team]\ncalendar: work\nnote: Meetings/s.md\n");
  write("Projects/report.md", "- [x] Pay rent \xF0\x9F\x93\x85 2025-03-03 by transfer\n");
  open();
  // A week after the first start, so the item is the second occurrence and its end must have moved
  // along with it.
  J r = ok("calendar.agenda", {{"from", "2025-03-10"}, {"to", "2025-03-10"}, {"group", "day"}});
  EXPECT_EQ(r["count"], 1);
  EXPECT_EQ(r["groups"][0]["label"], "2025-03-10");
  EXPECT_EQ(r["groups"][0]["items"][0],
            (J{{"id", "Calendar/standup.md"}, {"kind", "event"}, {"title", "Standup"}, {"start", "2025-03-10T09:00"},
               {"end", "2025-03-10T09:15"}, {"calendar", "work"}, {"tags", {"team"}}, {"has_reminder", true},
               {"reminders", {5}}, {"note", "Meetings/s.md"}, {"done", false}, {"repeats", true}}));
  // The event also falls on this day, and only the filter on kinds removes it. The task's title
  // loses the date mark and the date, and the exact comparison also shows that it has no end,
  // calendar, tags or reminders keys.
  r = ok("calendar.agenda", {{"from", "2025-03-03"}, {"to", "2025-03-03"}, {"filter", {{"kinds", {"task"}}}}});
  EXPECT_EQ(r["groups"][0]["items"][0],
            (J{{"id", "Projects/report.md:1"}, {"kind", "task"}, {"title", "Pay rent by transfer"}, {"start", "2025-03-03"},
               {"note", "Projects/report.md"}, {"has_reminder", false}, {"done", true}, {"repeats", false}}));
}

// A caller that only prints the agenda is given it pre-written: the same
// text in both forms, for every grouping, with skip messages and texts that
// need escaping. A command run inside another gives a value.
TEST_F(Calendar, PrewrittenAgendaIsTheTextOfTheValue) {
  // Quotes, a backslash, brackets and a non-ASCII letter in the title are there to catch a
  // difference in escaping between the two ways of writing.
  event("a.md", "title: \"Quoted\" \\ {a}, [b]: \xC3\xA9\nstart: 2025-03-03T09:00\nend: 2025-03-03T10:00\n"
                "repeat: FREQ=DAILY;COUNT=4\ntags: [x, y]\ncalendar: work\nreminders: [5, 60]\npriority: high\n");
  event("b.md", "title: B\nstart: 2025-03-04\nstatus: cancelled\n");
  event("bad.md", "title: 2024\nstart: 2025-03-01\n");
  write("Notes/t.md", "---\ndue: 2025-03-05\n---\n- [ ] pay \xF0\x9F\x93\x85 2025-03-04\n");
  open();
  for (const char* group : {"none", "day", "week", "tag", "calendar"}) {
    // The second range lies after every item, so the empty agenda is compared as well.
    for (const J& params : {J{{"from", "2025-03-01"}, {"to", "2025-03-31"}, {"group", group}},
                            J{{"from", "2026-01-01"}, {"to", "2026-01-02"}, {"group", group}}}) {
      const J value = ok("calendar.agenda", params);
      // The guard lives only inside this lambda, so pre-written output is asked for in this one
      // run and not in the plain run above or in later ones.
      auto pre = [&] {
        const engine::registry::PrewrittenResults printed;
        return run("calendar.agenda", params);
      }();
      ASSERT_TRUE(pre) << pre.error().message();
      ASSERT_TRUE(json::is_prewritten(*pre));
      EXPECT_EQ(*json::write_pretty(*pre), *json::write_pretty(value)) << params.dump();
      EXPECT_EQ(*json::write_compact(*pre), *json::write_compact(value)) << params.dump();
    }
  }
  // Only the command the caller runs is asked.
  EXPECT_TRUE([] {
    const engine::registry::PrewrittenResults printed;
    // Stands for a command that runs another. Only the outer one may answer pre-written, since the
    // inner result goes to code that needs a value. Each set_current is matched by a
    // clear_current, so nothing stays current for the next test.
    engine::registry::detail::set_current("outer");
    engine::registry::detail::set_current("inner");
    const bool inner = engine::registry::prewritten_result_wanted();
    engine::registry::detail::clear_current();
    const bool outer = engine::registry::prewritten_result_wanted();
    engine::registry::detail::clear_current();
    return !inner && outer;
  }());
  EXPECT_FALSE(json::is_prewritten(ok("calendar.agenda", {{"from", "2025-03-01"}, {"to", "2025-03-31"}})));
}

TEST_F(Calendar, LoadSkipsWithMessages) {
  event("bad.md", "title: 2024\nstart: 2025-03-01\n");
  event("rule.md", "title: R\nstart: 2025-03-01\nrepeat: FREQ=HOURLY\n");
  write("Calendar/none.md", "no frontmatter");
  open();
  J r = ok("calendar.agenda", {{"from", "2025-03-01"}, {"to", "2025-03-02"}});
  // One bad note does not fail the command; it adds a message. The messages come in path order,
  // not in the order the files were written: `none.md` before `rule.md`.
  EXPECT_EQ(r["skipped"], (J{"Calendar/bad.md: field `title`: must be text", "Calendar/none.md: not an event file: no frontmatter block",
                             "Calendar/rule.md: invalid repeat rule: FREQ `HOURLY` is not supported"}));
}

// Notes are read on several workers and, before the vault is indexed, found
// by a listing: neither changes the items, their order or the messages.
TEST_F(Calendar, LoadIsTheSameOnSeveralWorkersAndBeforeIndexing) {
  // Every tenth event has a title that is a number, which gives the 15 skips expected below. Of
  // the 135 good events 20 repeat five times, making 215 occurrences; with 150 due dates and 150
  // tasks that is 515 items, all inside March.
  for (int i = 0; i < 150; ++i) {
    event(fmt::format("e{:03}.md", i),
          i % 10 == 3 ? std::string("title: 2024\nstart: 2025-03-01\n")
                      : fmt::format("title: E{}\nstart: 2025-03-{:02}T09:00\n{}", i, 1 + i % 28,
                                    i % 7 == 0 ? "repeat: FREQ=DAILY;COUNT=5\n" : ""));
    write(fmt::format("Notes/n{:03}.md", i), fmt::format("---\ndue: 2025-03-{:02}\n---\n- [ ] t{} \xF0\x9F\x93\x85 2025-03-{:02}\n",
                                                       1 + i * 3 % 28, i, 1 + i * 5 % 28));
  }
  open();
  const J params{{"from", "2025-03-01"}, {"to", "2025-03-31"}};
  const J one = ok("calendar.agenda", params);
  ASSERT_GT(one["count"], 400);
  ASSERT_EQ(one["skipped"].size(), 15u);
  session.reset();
  auto lazy = engine::vault::session::Session::open_read_only(root, 4, engine::vault::session::Indexing::OnFirstUse);
  ASSERT_TRUE(lazy);
  auto r = registry.run(*lazy, "calendar.agenda", params);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, one);
  // Still deferred after the run, so the notes really were found by the listing. Had the command
  // built the indexes, the comparison would have covered only the route already tested.
  EXPECT_TRUE(lazy->indexes_deferred());
}

// From its second load on, a session keeps what each note gave and reads
// again only notes whose files changed: a rewrite of the same size with the
// old modification time put back is still seen (its change time moved).
TEST_F(Calendar, LoadsReadChangedNotesAgain) {
  event("a.md", "title: Aaaa\nstart: 2025-03-03T09:00\n");
  event("b.md", "title: Bbbb\nstart: 2025-03-04T09:00\n");
  write("Notes/t.md", "- [ ] pay \xF0\x9F\x93\x85 2025-03-05\n");
  // Files changed in the last two seconds are never kept.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  open();
  const J params{{"from", "2025-03-01"}, {"to", "2025-03-31"}};
  auto titles = [&] {
    const J r = ok("calendar.agenda", params);
    std::string out;
    for (const auto& it : r["groups"][0]["items"]) out += it["title"].get<std::string>() + " ";
    return out;
  };
  EXPECT_EQ(titles(), "Aaaa Bbbb pay ");
  // The second call must give the same list as the first and leaves the kept notes that are
  // inspected next.
  EXPECT_EQ(titles(), "Aaaa Bbbb pay ");
  ASSERT_TRUE(session->calendar_notes);
  EXPECT_EQ(session->calendar_notes->notes.size(), 3u);
  const auto a = root / "Calendar/a.md";
  // The new title has the same length as the old one and the old time is put back, so neither size
  // nor modification time gives the change away.
  const auto when = fs::last_write_time(a);
  write("Calendar/a.md", "---\ntitle: Cccc\nstart: 2025-03-03T09:00\n---\n");
  fs::last_write_time(a, when);
  fs::remove(root / "Calendar/b.md");
  write("Notes/t.md", "- [ ] pay \xF0\x9F\x93\x85 2025-03-06\n- [x] paid \xF0\x9F\x93\x85 2025-03-01\n");
  // The list is ordered by date: the new task on the 1st, the rewritten event on the 3rd and the
  // moved task on the 6th. The deleted note's event must not come back from what was kept.
  EXPECT_EQ(titles(), "paid Cccc pay ");
}

TEST_F(Calendar, TasksOffAndTheFolderSetting) {
  event("a.md", "title: A\nstart: 2025-03-01\n");
  write("Work/x.md", "---\ndue: 2025-03-01\n---\n");
  write("Agenda/b.md", "---\ntitle: B\nstart: 2025-03-01\n---\n");
  auto config = engine::prefs::config::SessionConfig{};
  // Turning tasks off also silences `due` keys: Work/x.md falls on the asked day and is not
  // listed.
  config.calendar.tasks = false;
  // The setting may end with a slash. Once it names another folder, notes under `Calendar/` stop
  // being events.
  config.calendar_folder = "Agenda/";
  open(config);
  EXPECT_EQ(agenda({{"from", "2025-03-01"}, {"to", "2025-03-01"}}), ": Agenda/b.md@2025-03-01");
}

TEST_F(Calendar, AgendaParameters) {
  open();
  J r = ok("calendar.agenda", J::object());
  EXPECT_EQ(r["from"], today_text());
  EXPECT_EQ(r["count"], 0);
  // The second row has a bad date and a bad sort and expects the date's message, which fixes the
  // order of the checks.
  struct Case {
    J params;
    std::string message;
  } cases[] = {
      {{{"sort", "when"}},
       "bad filter, sort or group: unknown variant `when`, expected one of `date`, `priority`, `title`, `linked_note`, `created`"},
      {{{"from", "2026-1-05"}, {"sort", "when"}},
       "`2026-1-05` is not a YYYY-MM-DD date: the fields must be four, two and two digits wide"},
      {{{"from", "2026-01-10"}, {"to", "2026-01-09"}}, "`to` is before `from`"},
      {{{"from", "2026-01-01"}, {"to", "2036-01-10"}}, "the range may cover at most 3660 days"},
      {{{"utc_offset_minutes", 1441}}, "invalid UTC offset: 1441 minutes"},
      {{{"from", "2026-02-30"}}, "invalid date: 2026-02-30"},
  };
  for (const auto& c : cases) {
    auto e = fails("calendar.agenda", c.params);
    EXPECT_EQ(e.code, "invalid_params");
    EXPECT_EQ(e.message, c.message) << c.params.dump();
  }
  // These dates are 3660 days apart, and the refused pair above 3661, so the limit applies to the
  // difference between the dates and is inclusive.
  EXPECT_TRUE(run("calendar.agenda", {{"from", "2026-01-01"}, {"to", "2036-01-09"}}).has_value());
  // The registry's checks come first.
  auto e = run("calendar.agenda", {{"now", "x"}});
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().code(), "invalid_params");
  EXPECT_FALSE(run("calendar.agenda", {{"descending", 1}}));
  EXPECT_FALSE(run("calendar.year", J::object()));
  EXPECT_FALSE(run("calendar.filters", {{"x", 1}}));
}

TEST_F(Calendar, GroupedByTagCountsOncePerGroup) {
  event("a.md", "title: A\nstart: 2025-03-01\ntags: [x, y]\n");
  open();
  J r = ok("calendar.agenda", {{"from", "2025-03-01"}, {"to", "2025-03-01"}, {"group", "tag"}});
  // There is one event but two tags, so it appears in two groups and the count adds up the groups.
  EXPECT_EQ(r["count"], 2);
}

TEST_F(Calendar, NextFreeConflictsYearReviewParse) {
  // The five events cover the cases that matter below: one running over midnight, two that
  // overlap, a cancelled one and an all-day one.
  event("late.md", "title: Late\nstart: 2025-03-02T23:00\nend: 2025-03-03T10:00\n");
  event("a.md", "title: A\nstart: 2025-03-03T12:00\nend: 2025-03-03T13:00\n");
  event("b.md", "title: B\nstart: 2025-03-03T12:30\nend: 2025-03-03T14:00\nstatus: cancelled\n");
  event("c.md", "title: C\nstart: 2025-03-03T12:45\nend: 2025-03-03T13:15\n");
  event("d.md", "title: D\nstart: 2025-03-03\n");
  open();
  // Minutes count from midnight. The late event blocks until 600, and a and c together block 720
  // to 795. The cancelled event, which lasts until 14:00, and the all-day event block nothing. The
  // default window ends at 1080, which is 18:00.
  EXPECT_EQ(ok("calendar.free", {{"day", "2025-03-03"}}),
            (J{{"day", "2025-03-03"}, {"slots", {{{"start", 600}, {"end", 720}}, {{"start", 795}, {"end", 1080}}}}}));
  // With the whole day asked for there is still no slot before 600, because the event from the
  // evening before covers it. A minimum of 0 does not bring in empty slots.
  EXPECT_EQ(ok("calendar.free", {{"day", "2025-03-03"}, {"end_minute", 1440}, {"start_minute", 0}, {"min_minutes", 0}})["slots"],
            (J{{{"start", 600}, {"end", 720}}, {{"start", 795}, {"end", 1440}}}));
  for (auto [params, message] : std::initializer_list<std::pair<J, std::string>>{
           {{{"end_minute", 1441}}, "`start_minute` must be before `end_minute`, which is at most 1440"},
           {{{"start_minute", 600}, {"end_minute", 600}}, "`start_minute` must be before `end_minute`, which is at most 1440"},
           {{{"start_minute", -1}, {"end_minute", -5}}, "`start_minute` must be 0 or more"}})
    EXPECT_EQ(fails("calendar.free", params).message, message);

  J c = ok("calendar.conflicts", {{"from", "2025-03-03"}, {"to", "2025-03-03"}});
  // Only a and c overlap, from 12:45 to 13:00. The cancelled event and the all-day event make no
  // pairs.
  EXPECT_EQ(c["count"], 1);
  EXPECT_EQ(c["conflicts"][0]["a"]["id"], "Calendar/a.md");
  EXPECT_EQ(c["conflicts"][0]["b"]["id"], "Calendar/c.md");
  EXPECT_FALSE(c.contains("truncated"));

  J y = ok("calendar.year", {{"year", 2025}});
  EXPECT_EQ(y["counts"].size(), 365u);
  // Index 0 is 1 January, so 31 + 28 + 2 gives 61. All five events touch this day: the cancelled
  // one is counted here, although it blocks no free time.
  EXPECT_EQ(y["counts"][61], 5);  // 3 March
  EXPECT_EQ(y["levels"][61], 3);
  EXPECT_EQ(y["levels"][60], 1);
  EXPECT_EQ(fails("calendar.year", {{"year", 10000}}).message, "invalid date: 10000-01-01");

  auto parsed = fails("calendar.parse", {{"text", "review for 1h"}});
  EXPECT_EQ(parsed.code, "unreadable");
  EXPECT_EQ(parsed.message, "cannot read `for`: a length needs a time");
  EXPECT_EQ(ok("calendar.parse", {{"text", "x 2025-03-01 9am"}})["event"],
            (J{{"title", "x"}, {"start", "2025-03-01T09:00"}}));

  J r = ok("calendar.review", {{"week", "2025-03-05"}});  // a Wednesday; the week starts on Sunday
  EXPECT_EQ(r["review"]["week_start"], "2025-03-02");
  // The cancelled event is left out, while the all-day one is listed.
  EXPECT_EQ(r["review"]["events"].size(), 4u);
  // 23:00 to 10:00 is 660 minutes, then 60 for a and 30 for c. The all-day event adds none, and
  // the overlap of a and c is not taken off.
  EXPECT_EQ(r["review"]["event_minutes"], 660 + 60 + 30);

  for (J bad : {J{{"limit", 0}}, J{{"limit", 51}}})
    EXPECT_EQ(fails("calendar.next", bad).message, "`limit` must be from 1 to 50");
}

TEST_F(Calendar, NextKeepsUpcomingAndTodaysAllDayItems) {
  const std::string today = today_text();
  event("allday.md", "title: All day\nstart: " + today + "\n");
  event("past.md", "title: Past\nstart: " + today + "T00:00\nstatus: cancelled\n");
  event("year.md", "title: Far\nstart: 2999-01-01\n");
  write("t.md", "- [x] done \xF0\x9F\x93\x85 " + today + "\n");
  open();
  J r = ok("calendar.next", {{"limit", 50}});
  // Midnight has passed (unless this runs in its first minute); the all-day item stays.
  ASSERT_GE(r["count"].get<int>(), 1);
  EXPECT_EQ(r["items"][0]["id"], "Calendar/allday.md");
  // A finished task is not upcoming, even when it is due today.
  for (const auto& it : r["items"]) EXPECT_NE(it["id"], "t.md:1");
}

TEST_F(Calendar, ShiftedEnd) {
  using calendar::time::EventTime;
  // Dereferences the parse result unchecked, so it may only be given valid times.
  auto T = [](const char* s) { return *EventTime::parse(s); };
  // The length is kept, not the clock time: three hours from 23:30 end at 02:30 on the next day.
  EXPECT_EQ(engine::calendar::load::shifted_end(T("2025-03-01T22:00"), T("2025-03-02T01:00"), T("2025-03-05T23:30")),
            T("2025-03-06T02:30"));
  EXPECT_EQ(engine::calendar::load::shifted_end(T("2025-03-01"), T("2025-03-03"), T("2025-03-10")), T("2025-03-12"));
  // A date-only start with a timed end has no length to carry over, so there is no result.
  EXPECT_EQ(engine::calendar::load::shifted_end(T("2025-03-01"), T("2025-03-03T10:00"), T("2025-03-10")), std::nullopt);
  // Two days past the last day of 9999 cannot be written as a date, so the result is empty rather
  // than wrapped.
  EXPECT_EQ(engine::calendar::load::shifted_end(T("2025-03-01"), T("2025-03-03"), T("9999-12-31")), std::nullopt);
}

// Builds on Calendar to reuse `event`, and adds the path of the file where reminder state is kept
// between commands.
class Reminders : public Calendar {
 protected:
  static constexpr std::string_view kFile = ".vellumtide/calendar-reminders.json";
};

TEST_F(Reminders, TickCreatesTheStateAndRingsOnce) {
  event("a.md", "title: A\nstart: 2025-03-03T10:00\nreminders: [15]\n");
  open();
  EXPECT_FALSE(exists(kFile));
  // The reminder is due 15 minutes before 10:00, at 09:45, so nothing rings yet, but the tick
  // still writes the state with the moment it saw.
  J r = ok("calendar.reminders_tick", {{"now", "2025-03-03T09:00"}});
  EXPECT_EQ(r, (J{{"notify", J::array()}, {"quiet", J::array()}, {"missed", J::array()}}));
  // `last_seen` counts minutes since 1970: 20150 days times 1440, plus 540 for 09:00.
  EXPECT_EQ(read(kFile), R"({"last_seen":29016540,"fired":[],"dismissed":[],"missed":[],"snoozed":{}})");
  EXPECT_EQ(ok("calendar.reminders", {{"now", "2025-03-03T09:00"}})["inbox"]["upcoming"][0]["key"],
            "Calendar/a.md|2025-03-03T10:00|15");
  r = ok("calendar.reminders_tick", {{"now", "2025-03-03T09:50"}});
  // 09:45 lies between the last tick and this one, so the reminder rings although no tick hit that
  // minute. The key joins note path, start and lead time with bars.
  EXPECT_EQ(r["notify"][0]["key"], "Calendar/a.md|2025-03-03T10:00|15");
  EXPECT_EQ(ok("calendar.reminders_tick", {{"now", "2025-03-03T09:55"}})["notify"], J::array());
  const std::string before = read(kFile);
  // Rung but not dismissed, the reminder is still listed as due. Looking at the inbox must not
  // write the state, which the next line checks.
  EXPECT_EQ(ok("calendar.reminders", {{"now", "2025-03-03T09:55"}})["inbox"]["due"].size(), 1u);
  EXPECT_EQ(read(kFile), before);
}

TEST_F(Reminders, CatchUpCountsMissedAndTheMomentParameters) {
  event("a.md", "title: A\nstart: 2025-03-03T10:00\nreminders: [0]\n");
  open();
  // The first tick sets `last_seen`, from which the next one works. A plain date is accepted as a
  // moment.
  ok("calendar.reminders_tick", {{"now", "2025-03-03"}});
  // The reminder fell at 10:00 while nothing was ticking. With `catch_up` it is reported as missed
  // and does not ring an hour late.
  J r = ok("calendar.reminders_tick", {{"now", "2025-03-03T11:00"}, {"catch_up", true}});
  EXPECT_EQ(r["missed"].size(), 1u);
  EXPECT_EQ(r["notify"], J::array());
  EXPECT_EQ(fails("calendar.reminders", {{"now", "soon"}}).message, "`now`: invalid time: soon");
  EXPECT_EQ(fails("calendar.reminders", {{"utc_offset_minutes", 1441}}).message, "invalid UTC offset: 1441 minutes");
}

TEST_F(Reminders, SnoozeAndDismiss) {
  event("a.md", "title: A\nstart: 2025-03-03T10:00\nreminders: [15]\n");
  event("far.md", "title: Far\nstart: 2025-03-13T10:00\nreminders: [15]\n");
  open();
  const std::string key = "Calendar/a.md|2025-03-03T10:00|15";
  EXPECT_EQ(ok("calendar.reminder_snooze", {{"key", key}, {"now", "2025-03-03T09:45"}}), (J{{"snoozed", key}, {"minutes", 5}}));
  // With no minutes given the snooze is 5, so 09:45 becomes 09:50, stored as 29016590. `last_seen`
  // stays null because no tick has run.
  EXPECT_EQ(read(kFile), R"({"last_seen":null,"fired":[],"dismissed":[],"missed":[],"snoozed":{")" + key + R"(":29016590}})");
  for (J m : {J(1.5), J("5"), J(true)}) EXPECT_FALSE(run("calendar.reminder_snooze", {{"key", key}, {"minutes", m}}));
  // The limits are one minute and seven days, 10080 minutes; the values just outside each are
  // refused.
  for (J m : {J(0), J(10081), J(-3)})
    EXPECT_EQ(fails("calendar.reminder_snooze", {{"key", key}, {"minutes", m}, {"now", "2025-03-03T09:45"}}).message,
              "`minutes` must be from 1 to 10080");
  EXPECT_EQ(fails("calendar.reminder_snooze", {{"key", "nope"}, {"now", "2025-03-03T09:45"}}).code, "not_found");
  // Nine days ahead is still in reach, so leads of up to a week can be snoozed.
  EXPECT_EQ(ok("calendar.reminder_snooze",
               {{"key", "Calendar/far.md|2025-03-13T10:00|15"}, {"minutes", 60}, {"now", "2025-03-04T09:45"}})["minutes"],
            60);
  EXPECT_EQ(fails("calendar.reminder_dismiss", {{"key", std::string(8193, 'k')}}).code, "invalid_params");
  // Unlike a snooze, a dismissal does not look the key up, so one that names no reminder is
  // recorded as well.
  EXPECT_EQ(ok("calendar.reminder_dismiss", {{"key", "anything"}}), (J{{"dismissed", "anything"}}));
  EXPECT_NE(read(kFile).find(R"("dismissed":["anything"])"), std::string::npos);
}

TEST_F(Reminders, AnUnreadableStateIsSetAsideNotOverwritten) {
  event("a.md", "title: A\nstart: 2025-03-03T10:00\nreminders: [15]\n");
  // The repeated key makes this text unreadable as state, though each half would be fine alone.
  write(kFile, "{\"fired\":[],\"fired\":[]}");
  open();
  // Reading goes on as if there were no state, so the inbox still works.
  EXPECT_EQ(ok("calendar.reminders", {{"now", "2025-03-03T09:00"}})["inbox"]["upcoming"].size(), 1u);
  ok("calendar.reminders_tick", {{"now", "2025-03-03T09:00"}});
  EXPECT_EQ(read(std::string(kFile) + ".bad"), "{\"fired\":[],\"fired\":[]}");
  // The first 25 characters are enough to show that a fresh state was written in its place.
  EXPECT_EQ(read(kFile).substr(0, 25), R"({"last_seen":29016540,"fi)");
}

TEST_F(Reminders, WritesDropOldKeysAndStayWithinTheReadersLimit) {
  namespace r = engine::calendar::reminders;
  open();
  r::ReminderState st;
  // One key far older than `now`, one from an hour before it and one without a start that can be
  // read.
  st.fired = {"old|2025-01-01T10:00|5", "keep|2025-03-09T23:00|5", "no start"};
  // 5000 keys of about 220 bytes pass the reader's 512 KiB.
  for (int i = 0; i < 5000; ++i) st.missed.insert(fmt::format("{:0>200}|2025-03-0{}T10:00|5", i, 1 + i % 9));
  const auto now = calendar::time::minute_stamp(*calendar::time::EventTime::parse("2025-03-10T00:00"));
  ASSERT_TRUE(r::write_state(*session, st, now));
  const std::string text = read(kFile);
  EXPECT_LE(text.size(), r::kMaxStateBytes);
  // Decoding the written text shows that the reader accepts what the writer produced, which a size
  // check alone would not.
  auto back = r::decode(text);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->fired.contains("old|2025-01-01T10:00|5"));
  EXPECT_TRUE(back->fired.contains("keep|2025-03-09T23:00|5"));
  EXPECT_FALSE(back->fired.contains("no start"));  // no readable start: the oldest
  EXPECT_LT(back->missed.size(), 5000u);
  // Number 8 starts on 9 March, the latest day, and survives; number 0 starts on 1 March and is
  // dropped. Room is made by giving up the oldest starts first.
  EXPECT_TRUE(back->missed.contains(fmt::format("{:0>200}|2025-03-09T10:00|5", 8)));
  EXPECT_FALSE(back->missed.contains(fmt::format("{:0>200}|2025-03-01T10:00|5", 0)));
}

}  // namespace
