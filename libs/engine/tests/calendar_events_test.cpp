/*
 * Runs the calendar commands that add, edit, move, delete, annotate and bulk-change events against
 * a vault of Markdown notes, and checks both the JSON reply and the bytes left on disk. Existing
 * notes are written before an `open()`, and commands then go through the fixture: `ok` hands back
 * a result, `fails` an error with a code and message. Tests of refusals take a snapshot with
 * `files()` first and compare it afterwards, so a refused command that still wrote something is
 * caught. Dates are fixed in the data, which keeps the expected text exact.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "calendar/store.hpp"
#include "folders_fixture.hpp"

namespace {

using vt_test::VaultTest;
using J = json::Value;
namespace fs = std::filesystem;

class CalendarEvents : public VaultTest {
 protected:
  // `name` is relative to `Calendar/`. `keys` must end in a newline, because the closing `---` is
  // appended directly and has to stand on its own line to end the front matter.
  void event(std::string_view name, std::string_view keys, std::string_view body = "") {
    write("Calendar/" + std::string(name), "---\n" + std::string(keys) + "---\n" + std::string(body));
  }
  // Every file of the vault outside `.vellumtide`, for before/after checks.
  std::map<std::string, std::string> files() const {
    // A sorted map makes two snapshots comparable whatever order the directory walk yields.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      // `fs::relative` resolves symlinks, so a link inside `Calendar/` is recorded under its
      // target's path, with the target's text. A link that got replaced by a plain file would
      // therefore show up as an extra key.
      const std::string rel = fs::relative(e.path(), root).string();
      if (rel.starts_with(".vellumtide") || !e.is_regular_file()) continue;
      out[rel] = read(rel);
    }
    return out;
  }
  // 2026-10-05 is a Monday, so the rule falls on October 5, 12, 19, 26, November 2, 9 and so on;
  // the two exceptions remove October 12 and 26. The series tests pick their occurrences from this
  // list. The string ends in a newline, as `event` needs.
  static constexpr std::string_view kSeries =
      "title: Standup\nstart: 2026-10-05T09:30\nend: 2026-10-05T09:45\nrepeat: FREQ=WEEKLY\nexceptions: [2026-10-12T09:30, 2026-10-26T09:30]\n";
};

TEST_F(CalendarEvents, AddFromAPhraseOrFields) {
  open();
  // The colon in the title matters twice: it forces quotes in the YAML, and in the file name it
  // joins the neighbouring space and slash rules, where each run of such characters becomes one
  // hyphen and the trailing `!` leaves nothing.
  J r = ok("calendar.add", {{"event", {{"title", "Team Sync: Q3 / Planning!"}, {"start", "2026-10-20T09:30"}}}});
  EXPECT_EQ(r["path"], "Calendar/2026-10-20-team-sync-q3-planning.md");
  EXPECT_EQ(read("Calendar/2026-10-20-team-sync-q3-planning.md"),
            "---\ntitle: 'Team Sync: Q3 / Planning!'\nstart: 2026-10-20T09:30\n---\n");
  // The file name uses just the day and the slug, so an all-day event collides with the timed one
  // above and gets the suffix `-2` instead of overwriting it.
  EXPECT_EQ(ok("calendar.add", {{"event", {{"title", "Team Sync: Q3 / Planning!"}, {"start", "2026-10-20"}}}})["path"],
            "Calendar/2026-10-20-team-sync-q3-planning-2.md");
  // The duration turns into an end time: 09:00 plus one hour gives 10:00.
  EXPECT_EQ(ok("calendar.add", {{"text", "x 2026-10-21 at 9 for 1h"}})["event"]["end"], "2026-10-21T10:00");
  // Giving neither source and giving both end in the same message. A title of one space is refused
  // as empty, so blank text does not satisfy the required field.
  struct Case {
    J params;
    std::string message;
  } cases[] = {
      {J::object(), "give exactly one of `text` and `event`"},
      {{{"text", "x"}, {"event", J::object()}}, "give exactly one of `text` and `event`"},
      {{{"event", J::object()}}, "bad event: missing field `title`"},
      {{{"event", {{"title", "X"}, {"start", "2026-10-20"}, {"colour", "red"}}}},
       "`colour` is not an event field; use title, start, end, tz, repeat, exceptions, calendar, reminders, tags, "
       "priority, status, link, note"},
      {{{"event", {{"title", "X"}, {"start", "2026-10-20"}, {"repeat", "FREQ=SECONDLY"}}}},
       "invalid repeat rule: FREQ `SECONDLY` is not supported"},
      {{{"event", {{"title", " "}, {"start", "2026-10-20"}}}}, "field `title`: must not be empty"},
  };
  // Taken after the successful adds, so their three notes belong to the baseline and the refusals
  // below must add nothing to it.
  const auto before = files();
  for (const auto& c : cases) EXPECT_EQ(fails("calendar.add", c.params).message, c.message) << c.params.dump();
  // The phrase has a duration but no day to start on, which gives its own code, separate from the
  // parameter errors above.
  EXPECT_EQ(fails("calendar.add", {{"text", "review for 1h"}}).code, "unreadable");
  EXPECT_EQ(files(), before);
}

TEST_F(CalendarEvents, Slugs) {
  using engine::calendar::store::slug;
  // With no ASCII letter or digit left, the slug falls back to a fixed word, so a file name never
  // ends up without one.
  EXPECT_EQ(slug("???"), "event");
  EXPECT_EQ(slug("会議"), "event");
  // Letters outside ASCII act as separators and are not transliterated; a separator at the front
  // is dropped.
  EXPECT_EQ(slug("Über"), "ber");
  // The first `É` is dropped at the front, `T` is lowercased, and the second `É` and the space
  // merge into one hyphen.
  EXPECT_EQ(slug("ÉTÉ 2026"), "t-2026");
  EXPECT_EQ(slug("Road  --  Trip"), "road-trip");
  EXPECT_EQ(slug(std::string(60, 'a')), std::string(40, 'a'));
  // The full slug would be 39 letters, a hyphen and `b`, 41 characters in total. The cut at 40
  // leaves the hyphen last, and it is trimmed, so the result has 39.
  EXPECT_EQ(slug(std::string(39, 'a') + " b"), std::string(39, 'a'));
}

TEST_F(CalendarEvents, IdsAreCheckedBeforeAnyRead) {
  // Both notes exist, so a refusal below comes from the form of the id and not from a missing
  // file.
  event("a.md", "title: A\nstart: 2026-10-20\n");
  write("Notes/a.md", "---\ntitle: N\nstart: 2026-10-20\n---\n");
  open();
  // Each id breaks the form in its own way: folder case, extension, empty stem, another folder, a
  // feed event, `..`, `.` and a backslash. `Calendar/../Notes/a.md` has the right prefix and would
  // resolve to a real note, so a prefix test alone would let it through.
  for (const char* id : {"calendar/a.md", "Calendar/a.txt", "Calendar/.md", "Notes/a.md", "feed:work:1",
                         "Calendar/../Notes/a.md", "Calendar/./a.md", "Calendar\\a.md"}) {
    auto e = fails("calendar.edit", {{"id", id}, {"fields", {{"title", "B"}}}});
    EXPECT_EQ(e.code, "invalid_params") << id;
    EXPECT_EQ(e.message, fmt::format("`{}` is not an event file under `Calendar/`", id));
  }
  EXPECT_EQ(read("Notes/a.md"), "---\ntitle: N\nstart: 2026-10-20\n---\n");
  // Blanks around the id are trimmed, and the reply names the trimmed path. The bad `scope` passes
  // because this event does not repeat; on a series the same kind of value is refused.
  EXPECT_EQ(ok("calendar.edit", {{"id", "  Calendar/a.md "}, {"fields", {{"title", "B"}}}, {"scope", "bogus"}}),
            (J{{"changed", {"Calendar/a.md"}}, {"created", J::array()}, {"deleted", J::array()}}));
}

TEST_F(CalendarEvents, ALinkInTheCalendarFolderNeverRewritesANoteOutsideIt) {
  write("Notes/real.md", "---\ntitle: N\nstart: 2026-10-20\n---\n");
  fs::create_directories(root / "Calendar");
  fs::create_symlink(root / "Notes/real.md", root / "Calendar/link.md");
  open();
  // The id is well formed, so this refusal depends on where the link really leads and not on the
  // text of the path.
  EXPECT_EQ(fails("calendar.edit", {{"id", "Calendar/link.md"}, {"fields", {{"title", "B"}}}}).message,
            "`Calendar/link.md` leads outside `Calendar/`");
  EXPECT_EQ(read("Notes/real.md"), "---\ntitle: N\nstart: 2026-10-20\n---\n");
}

TEST_F(CalendarEvents, FieldsAndMoves) {
  event("x.md", "title: X\nstart: 2026-10-20T09:30\nend: 2026-10-20T10:15\ntags: [a, b]\n", "Body\n");
  event("d.md", "title: D\nstart: 2026-10-20\nend: 2026-10-22\n");
  open();
  // `start` changes without an `end`, so the end follows and the 45 minutes are kept: 10:00
  // becomes 10:45. The tag list is replaced, not merged, and the body stays.
  ok("calendar.edit", {{"id", "Calendar/x.md"}, {"fields", {{"start", "2026-10-21T10:00"}, {"tags", {"c"}}}}});
  EXPECT_EQ(read("Calendar/x.md"), "---\ntitle: X\nstart: 2026-10-21T10:00\nend: 2026-10-21T10:45\ntags: [c]\n---\nBody\n");
  // Moving a timed event to a bare date makes it an all-day event, and the timed `end` is removed.
  ok("calendar.move", {{"id", "Calendar/x.md"}, {"start", "2026-10-22"}});
  EXPECT_EQ(read("Calendar/x.md"), "---\ntitle: X\nstart: 2026-10-22\ntags: [c]\n---\nBody\n");
  // For all-day events the span in days is kept: October 20 to 22 is two days, so November 1 ends
  // on November 3.
  ok("calendar.move", {{"id", "Calendar/d.md"}, {"start", "2026-11-01"}});
  EXPECT_EQ(read("Calendar/d.md"), "---\ntitle: D\nstart: 2026-11-01\nend: 2026-11-03\n---\n");
  const auto before = files();
  // A null value removes a field, which is why a null title reads as a missing one. Of two unknown
  // fields the error names `Alpha`, the first in sorted order though it was sent second. A time
  // needs `T` between date and hour; a space is refused.
  struct Case {
    const char* id;
    J params;
    std::string message;
  } cases[] = {
      {"calendar.edit", {{"id", "Calendar/x.md"}, {"fields", {{"title", nullptr}}}}, "bad field: missing field `title`"},
      {"calendar.edit", {{"id", "Calendar/x.md"}, {"fields", {{"zeta", 1}, {"Alpha", 2}}}},
       "`Alpha` is not an event field; use title, start, end, tz, repeat, exceptions, calendar, reminders, tags, "
       "priority, status, link, note"},
      {"calendar.edit", {{"id", "Calendar/x.md"}, {"fields", {{"repeat", "FREQ=HOURLY"}}}},
       "invalid repeat rule: FREQ `HOURLY` is not supported"},
      {"calendar.move", {{"id", "Calendar/x.md"}, {"start", "2026-10-21 10:00"}}, "`start`: invalid time: 2026-10-21 10:00"},
      {"calendar.edit", {{"id", "Calendar/missing.md"}, {"fields", J::object()}}, "`Calendar/missing.md` does not exist"},
  };
  for (const auto& c : cases) EXPECT_EQ(fails(c.id, c.params).message, c.message) << c.params.dump();
  EXPECT_FALSE(run("calendar.edit", {{"id", "Calendar/x.md"}, {"fields", J::array()}}));  // the registry refuses it
  EXPECT_EQ(files(), before);
}

TEST_F(CalendarEvents, SeriesEdits) {
  event("2026-10-05-standup.md", kSeries);
  open();
  const std::string id = "Calendar/2026-10-05-standup.md";
  const auto before = files();
  EXPECT_EQ(fails("calendar.edit", {{"id", id}, {"fields", J::object()}}).message,
            "this event repeats: say which part with `scope`: this, following or all");
  EXPECT_EQ(fails("calendar.edit", {{"id", id}, {"fields", J::object()}, {"scope", "This"}}).message,
            "scope `This` is not one of this, following, all");
  EXPECT_EQ(fails("calendar.edit", {{"id", id}, {"fields", J::object()}, {"scope", "this"}}).message,
            "`occurrence` is needed with scope this or following");
  // October 20 is a Tuesday, so the weekly rule never falls on it.
  EXPECT_EQ(fails("calendar.edit", {{"id", id}, {"fields", J::object()}, {"scope", "this"}, {"occurrence", "2026-10-20"}}).message,
            "2026-10-20 is not an occurrence of this series");
  // October 12 fits the rule but is listed in the exceptions, and a removed occurrence cannot be
  // edited.
  EXPECT_EQ(fails("calendar.edit", {{"id", id}, {"fields", J::object()}, {"scope", "this"}, {"occurrence", "2026-10-12"}}).message,
            "2026-10-12 is not an occurrence of this series");
  // The occurrence is valid here, so the refusal comes from the changed fields. They must be
  // checked before the new note or the series is written.
  EXPECT_EQ(fails("calendar.edit", {{"id", id}, {"fields", {{"title", ""}}}, {"scope", "this"}, {"occurrence", "2026-10-19"}}).message,
            "field `title`: must not be empty");
  EXPECT_EQ(files(), before);

  // The occurrence is matched by day: 17:00 is sent, yet the 09:30 occurrence of October 19 is the
  // one split off. The new note is a single event, without `repeat` or `exceptions`.
  J r = ok("calendar.edit", {{"id", id}, {"fields", {{"title", "Standup (moved room)"}}}, {"scope", "this"},
                             {"occurrence", "2026-10-19T17:00"}});
  EXPECT_EQ(r, (J{{"changed", {id}}, {"created", {"Calendar/2026-10-19-standup-moved-room.md"}}, {"deleted", J::array()}}));
  EXPECT_EQ(read("Calendar/2026-10-19-standup-moved-room.md"),
            "---\ntitle: Standup (moved room)\nstart: 2026-10-19T09:30\nend: 2026-10-19T09:45\n---\n");
  // The exception carries the occurrence's own start, 09:30, not the 17:00 that was sent. It is
  // appended after October 26, so the list is not sorted.
  EXPECT_NE(read(id).find("exceptions: [2026-10-12T09:30, 2026-10-26T09:30, 2026-10-19T09:30]"), std::string::npos);

  // Editing from an occurrence onwards splits the series in two: a new note takes over on November
  // 2 with the changed fields, and the old rule is ended the day before.
  r = ok("calendar.edit", {{"id", id}, {"fields", {{"calendar", "work"}}}, {"scope", "following"}, {"occurrence", "2026-11-02"}});
  ASSERT_EQ(r["created"].size(), 1u);
  const std::string tail = r["created"][0];
  // The new series has no `exceptions` key, since the three dates removed so far lie before the
  // cut.
  EXPECT_EQ(read(tail), "---\ntitle: Standup\nstart: 2026-11-02T09:30\nend: 2026-11-02T09:45\nrepeat: FREQ=WEEKLY\n"
                        "calendar: work\n---\n");
  EXPECT_NE(read(id).find("repeat: FREQ=WEEKLY;UNTIL=2026-11-01"), std::string::npos);

  // Cutting at the series' first day edits it whole; deleting there deletes it.
  r = ok("calendar.edit", {{"id", id}, {"fields", {{"tz", "UTC"}}}, {"scope", "following"}, {"occurrence", "2026-10-05"}});
  EXPECT_EQ(r["created"], J::array());
  // Deleting a single occurrence keeps the file and adds an exception to it.
  r = ok("calendar.delete", {{"id", tail}, {"scope", "this"}, {"occurrence", "2026-11-09"}});
  EXPECT_EQ(r["changed"], J{tail});
  EXPECT_NE(read(tail).find("exceptions: [2026-11-09T09:30]"), std::string::npos);
  // November 2 is the first day of this series, so nothing would remain before the cut and the
  // note itself goes.
  r = ok("calendar.delete", {{"id", tail}, {"scope", "following"}, {"occurrence", "2026-11-02"}});
  EXPECT_EQ(r, (J{{"changed", J::array()}, {"created", J::array()}, {"deleted", {tail}}}));
  EXPECT_FALSE(exists(tail));
}

TEST_F(CalendarEvents, AFailedSeriesRewriteTakesTheNewNoteBack) {
  // The series note is reached through a link that leads out of the
  // calendar folder, so its rewrite is refused after the new note exists.
  write("Elsewhere/series.md", "---\n" + std::string(kSeries) + "---\n");
  fs::create_directories(root / "Calendar");
  fs::create_symlink(root / "Elsewhere/series.md", root / "Calendar/series.md");
  open();
  const auto before = files();
  auto e = fails("calendar.edit", {{"id", "Calendar/series.md"}, {"fields", {{"title", "Moved"}}}, {"scope", "this"},
                                   {"occurrence", "2026-10-19"}});
  EXPECT_EQ(e.message, "`Calendar/series.md` leads outside `Calendar/`");
  // The series text is part of the snapshot under its target's path, so this shows both that the
  // new note is gone and that no exception was added.
  EXPECT_EQ(files(), before);
  EXPECT_FALSE(exists("Calendar/2026-10-19-moved.md"));
}

TEST_F(CalendarEvents, MeetingNotes) {
  event("2026-10-20-sync.md", "title: 'Sync: Q3/Q4 <plan>'\nstart: 2026-10-20T09:30\n");
  open();
  // Characters such as `:`, `/`, `<` and `>` become spaces in the file name, with runs merged and
  // the ends trimmed. The heading inside the note keeps the title as written.
  J r = ok("calendar.note", {{"id", "Calendar/2026-10-20-sync.md"}});
  EXPECT_EQ(r, (J{{"created", true}, {"path", "Meetings/2026-10-20 Sync Q3 Q4 plan.md"}}));
  EXPECT_EQ(read("Meetings/2026-10-20 Sync Q3 Q4 plan.md"),
            "# Sync: Q3/Q4 <plan>\n\n- When: 2026-10-20T09:30\n- Event: [[Calendar/2026-10-20-sync]]\n\n## Notes\n\n");
  // The event remembers its note in the `note` key; a second call then reports the note without
  // creating one.
  EXPECT_NE(read("Calendar/2026-10-20-sync.md").find("note: Meetings/2026-10-20 Sync Q3 Q4 plan.md"), std::string::npos);
  EXPECT_EQ(ok("calendar.note", {{"id", "Calendar/2026-10-20-sync.md"}})["created"], false);

  event("t.md", "title: '?\?\?'\nstart: 2026-10-20\n");
  write("Templates/Meeting.md", "## Agenda\n\n");
  open();
  EXPECT_EQ(ok("calendar.note", {{"id", "Calendar/t.md"}, {"folder", "/Projects/Meetings/"}})["path"],
            "Projects/Meetings/2026-10-20 Meeting.md");
  // The template replaces the built-in layout. It does not mention the event, so a link line is
  // appended, after the template's trailing blank line is dropped.
  EXPECT_EQ(read("Projects/Meetings/2026-10-20 Meeting.md"), "## Agenda\nEvent: [[Calendar/t]]\n");
}

TEST_F(CalendarEvents, BulkChanges) {
  event("a.md", "title: A\nstart: 2026-10-20T09:00\nend: 2026-10-20T10:00\nexceptions: [2026-10-27]\ntags: [work]\n");
  event("b.md", "title: B\nstart: 2026-10-20\nrepeat: FREQ=WEEKLY;BYDAY=MO,SU;UNTIL=2026-12-31\n");
  event("c.md", "title: C\nstart: 2026-10-20\nrepeat: FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,SU\n");
  event("old.md", "title: Old\nstart: 0000-01-02\n");
  open();
  const auto before = files();
  // Ids are trimmed before duplicates are merged, so three entries count as two. Without `confirm`
  // the command just reports what it would touch.
  J count = ok("calendar.bulk", {{"ids", {" Calendar/a.md", "Calendar/a.md ", "Calendar/b.md"}}, {"action", "move"}, {"days", 1}});
  EXPECT_EQ(count, (J{{"affected", 2}, {"applied", false}, {"paths", {"Calendar/a.md", "Calendar/b.md"}}}));
  EXPECT_EQ(files(), before);
  // The last case turns on the two-week interval: a day later, Sunday becomes the Monday of the
  // next week, which the rule skips, while Monday stays in its week. `b.md` has the same days but
  // repeats weekly, so it can move. Two days before 0000-01-02 falls outside the range of dates.
  struct Case {
    J params;
    std::string message;
  } cases[] = {
      {{{"ids", J::array()}, {"action", "move"}}, "`ids` must hold 1 to 500 paths"},
      {{{"ids", {1}}, {"action", "move"}}, "`ids` must hold text"},
      {{{"ids", {"Calendar/a.md"}}, {"action", "Move"}}, "`action` must be move, tag, untag or calendar"},
      {{{"ids", {"Calendar/a.md"}}, {"action", "move"}, {"days", 3661}}, "`days` must be a whole number within 3660"},
      {{{"ids", {"Calendar/a.md"}}, {"action", "tag"}, {"tag", "  "}}, "`tag` is needed"},
      {{{"ids", {"Calendar/old.md"}}, {"action", "move"}, {"days", -2}, {"confirm", true}},
       "a moved date must lie between 0000-01-01 and 9999-12-31"},
      {{{"ids", {"Calendar/a.md", "Calendar/c.md"}}, {"action", "move"}, {"days", 1}, {"confirm", true}},
       "moving this series by 1 days would carry SU into another week of its every-2-weeks rule"},
  };
  for (const auto& c : cases) EXPECT_EQ(fails("calendar.bulk", c.params).message, c.message) << c.params.dump();
  EXPECT_EQ(files(), before);

  // Every date of an event moves together: `exceptions` from October 27 to 28, `UNTIL` across the
  // year's end, and `BYDAY` from `MO,SU` to `TU,MO` in the order written.
  ok("calendar.bulk", {{"ids", {"Calendar/a.md", "Calendar/b.md"}}, {"action", "move"}, {"days", 1}, {"confirm", true}});
  EXPECT_EQ(read("Calendar/a.md"),
            "---\ntitle: A\nstart: 2026-10-21T09:00\nend: 2026-10-21T10:00\nexceptions: [2026-10-28]\ntags: [work]\n---\n");
  EXPECT_EQ(read("Calendar/b.md"), "---\ntitle: B\nstart: 2026-10-21\nrepeat: FREQ=WEEKLY;BYDAY=TU,MO;UNTIL=2027-01-01\n---\n");
  ok("calendar.bulk", {{"ids", {"Calendar/a.md", "Calendar/b.md"}}, {"action", "tag"}, {"tag", " work "}, {"confirm", true}});
  EXPECT_NE(read("Calendar/b.md").find("tags: [work]"), std::string::npos);
  // `a.md` already had the tag, and it is not added twice. The newline in the search pins the end
  // of the list.
  EXPECT_NE(read("Calendar/a.md").find("tags: [work]\n"), std::string::npos);
  EXPECT_EQ(ok("calendar.bulk_delete", {{"ids", {"Calendar/b.md"}}, {"confirm", true}})["applied"], true);
  EXPECT_FALSE(exists("Calendar/b.md"));
}

TEST_F(CalendarEvents, BulkChangesAreAllOrNothing) {
  event("a.md", "title: A\nstart: 2026-10-20\n");
  write("Elsewhere/z.md", "---\ntitle: Z\nstart: 2026-10-20\n---\n");
  fs::create_directories(root / "Calendar");
  fs::create_symlink(root / "Elsewhere/z.md", root / "Calendar/z.md");
  open();
  const auto before = files();
  // `a.md` comes first and is valid, so a command that wrote each note as it went would have
  // changed it before reaching the refused link.
  EXPECT_EQ(fails("calendar.bulk", {{"ids", {"Calendar/a.md", "Calendar/z.md"}}, {"action", "calendar"},
                                    {"calendar", "home"}, {"confirm", true}})
                .message,
            "`Calendar/z.md` leads outside `Calendar/`");
  EXPECT_EQ(files(), before);
}

}  // namespace
