/*
 * Checks repeat rules in three stages: reading a rule's text, expanding it into dates inside a
 * window, and splitting a series at a cut date. One helper per stage turns the result or its error
 * into plain strings, so refusals are compared the same way as successes. Throughout the expansion
 * cases the start date fixes the phase and the window merely picks from the series. Each test
 * parses its own rules, so their order does not matter.
 */
#include "calendar/recur.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace calendar {
namespace {

using recur::Rule;
using testing::D;
using testing::T;

std::string parsed(std::string_view text) {
  auto r = Rule::parse(text);
  return r ? r->text() : r.error().message();
}

TEST(RuleText, ReadsAndWritesCanonically) {
  // Output order is fixed whatever the input order, and a repeated key replaces the earlier one:
  // BYDAY=MO then BYDAY=TU,SU leaves TU,SU. A bare word such as `daily` works only when it is the
  // whole rule. BYDAY entries are counted before duplicates matter, so eight entries are refused
  // though they name seven days.
  struct Case {
    std::string text;
    const char* result;
  } cases[] = {
      {"Monthly", "FREQ=MONTHLY"},
      {"  YEARLY  ", "FREQ=YEARLY"},
      {"daily", "FREQ=DAILY"},
      {"weekly", "FREQ=WEEKLY"},
      {"freq=weekly; byday=mo, we; interval=2", "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE"},
      {"FREQ=DAILY;UNTIL=2025-03-01T09:30", "FREQ=DAILY;UNTIL=2025-03-01"},
      {"FREQ=DAILY;COUNT=+5", "FREQ=DAILY;COUNT=5"},
      {"FREQ=DAILY;COUNT=007", "FREQ=DAILY;COUNT=7"},
      {"FREQ=WEEKLY;BYDAY=MO,MO", "FREQ=WEEKLY;BYDAY=MO,MO"},
      {"FREQ=DAILY;FREQ=WEEKLY", "FREQ=WEEKLY"},
      {"FREQ=WEEKLY;BYDAY=MO;BYDAY=TU,SU", "FREQ=WEEKLY;BYDAY=TU,SU"},
      {"daily;COUNT=3", "invalid repeat rule: `daily` is not KEY=VALUE"},
      {"", "invalid repeat rule: `` is not KEY=VALUE"},
      {"FREQ=DAILY;", "invalid repeat rule: `` is not KEY=VALUE"},
      {"FREQ=DAILY;;COUNT=2", "invalid repeat rule: `` is not KEY=VALUE"},
      {"FREQ=HOURLY", "invalid repeat rule: FREQ `HOURLY` is not supported"},
      {"FREQ=", "invalid repeat rule: FREQ `` is not supported"},
      {"FREQ=DAILY;COUNT=0", "invalid repeat rule: COUNT must be a whole number from 1 to 100000"},
      {"FREQ=DAILY;COUNT=-1", "invalid repeat rule: COUNT must be a whole number from 1 to 100000"},
      {"FREQ=DAILY;COUNT=100001", "invalid repeat rule: COUNT must be a whole number from 1 to 100000"},
      {"FREQ=DAILY;COUNT=99999999999", "invalid repeat rule: COUNT must be a whole number from 1 to 100000"},
      {"FREQ=DAILY;INTERVAL=1001", "invalid repeat rule: INTERVAL must be a whole number from 1 to 1000"},
      {"FREQ=DAILY;INTERVAL=+", "invalid repeat rule: INTERVAL must be a whole number from 1 to 1000"},
      {"FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR,SA,SU,MO", "invalid repeat rule: BYDAY needs 1 to 7 weekdays"},
      {"FREQ=WEEKLY;BYDAY=MO,,TU", "invalid repeat rule: BYDAY `` is not a weekday"},
      {"FREQ=WEEKLY;BYDAY=1MO", "invalid repeat rule: BYDAY `1MO` is not a weekday"},
      {"FREQ=DAILY;BYDAY=MO", "invalid repeat rule: BYDAY is supported for weekly rules only"},
      {"BYDAY=MO", "invalid repeat rule: FREQ is missing"},
      {"FREQ=DAILY;COUNT=3;UNTIL=2025-01-01", "invalid repeat rule: UNTIL and COUNT cannot be used together"},
      {"FREQ=DAILY;WKST=MO", "invalid repeat rule: `WKST` is not supported"},
      {"FREQ=DAILY;=3", "invalid repeat rule: `` is not supported"},
      {"FREQ=DAILY;UNTIL=2025-02-30", "invalid repeat rule: invalid time: 2025-02-30"},
      {"FREQ=DAILY;COUNT=x;WKST=MO", "invalid repeat rule: COUNT must be a whole number from 1 to 100000"},
  };
  // The rows share one assertion, so the input is appended to tell which one failed.
  for (const auto& c : cases) EXPECT_EQ(parsed(c.text), c.result) << c.text;
}

TEST(RuleText, LengthCapComesFirst) {
  // The prefix takes 20 bytes, leaving 236 for the number: 235 zeros and a final 1. The value is
  // therefore 1, which is the default interval and is left out of the canonical text.
  std::string ok = "FREQ=DAILY;INTERVAL=" + std::string(256 - 20, '0') ;
  ok.back() = '1';
  ASSERT_EQ(ok.size(), 256u);
  EXPECT_EQ(parsed(ok), "FREQ=DAILY");
  // Outer blanks are otherwise ignored, yet this one counts: the length is measured before
  // trimming.
  EXPECT_EQ(parsed(ok + " "), "invalid repeat rule: 257 bytes, the most allowed is 256");
  // Without the cap in front, the first empty part would give the KEY=VALUE message instead.
  EXPECT_EQ(parsed(std::string(300, ';')), "invalid repeat rule: 300 bytes, the most allowed is 256");
}

// Both window dates are inclusive. A failed expansion comes back as a single entry holding the
// error message, so it cannot be mistaken for an empty list.
std::vector<std::string> occurrences(std::string_view rule, std::string_view start, std::string_view from,
                                     std::string_view to, std::vector<time::EventTime> exceptions = {}) {
  auto r = Rule::parse(rule);
  EXPECT_TRUE(r) << rule;
  auto list = r->occurrences(T(start), exceptions, D(from), D(to));
  if (!list) return {list.error().message()};
  std::vector<std::string> out;
  for (const auto& t : *list) out.push_back(t.text());
  return out;
}

using Texts = std::vector<std::string>;

TEST(Occurrences, MonthEndsAndLeapDaysAreSkippedNotMoved) {
  EXPECT_EQ(occurrences("FREQ=MONTHLY", "2024-01-31", "2024-01-01", "2024-07-31"),
            (Texts{"2024-01-31", "2024-03-31", "2024-05-31", "2024-07-31"}));
  // Months without a 31st do not use up COUNT: February and April pass, and the third occurrence
  // is in May.
  EXPECT_EQ(occurrences("FREQ=MONTHLY;COUNT=3", "2024-01-31", "2024-01-01", "2025-12-31"),
            (Texts{"2024-01-31", "2024-03-31", "2024-05-31"}));
  // 2100 is not a leap year, so the series goes from 2096 straight to 2104.
  EXPECT_EQ(occurrences("FREQ=YEARLY", "2024-02-29T08:00", "2024-01-01", "2104-12-31"),
            (Texts{"2024-02-29T08:00", "2028-02-29T08:00", "2032-02-29T08:00", "2036-02-29T08:00", "2040-02-29T08:00",
                   "2044-02-29T08:00", "2048-02-29T08:00", "2052-02-29T08:00", "2056-02-29T08:00", "2060-02-29T08:00",
                   "2064-02-29T08:00", "2068-02-29T08:00", "2072-02-29T08:00", "2076-02-29T08:00", "2080-02-29T08:00",
                   "2084-02-29T08:00", "2088-02-29T08:00", "2092-02-29T08:00", "2096-02-29T08:00", "2104-02-29T08:00"}));
}

// Weeks start on Monday, and INTERVAL counts whole weeks from the one holding the start. In the
// first case that week begins on 2024-04-29, whose Monday is dropped for lying before the start;
// the week of 05-06 is skipped and the week of 05-13 gives all three days.
TEST(Occurrences, WeeklyDaysRunMondayToSunday) {
  // 2024-05-01 is a Wednesday.
  EXPECT_EQ(occurrences("FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE,FR", "2024-05-01", "2024-04-01", "2024-05-20"),
            (Texts{"2024-05-01", "2024-05-03", "2024-05-13", "2024-05-15", "2024-05-17"}));
  // 2024-05-06 is a Monday: the Sunday after it belongs to its week.
  EXPECT_EQ(occurrences("FREQ=WEEKLY;BYDAY=SU,MO", "2024-05-06", "2024-05-01", "2024-05-13"),
            (Texts{"2024-05-06", "2024-05-12", "2024-05-13"}));
  // The rule's text keeps the doubled MO, but each Monday is listed once.
  EXPECT_EQ(occurrences("FREQ=WEEKLY;BYDAY=MO,MO", "2024-05-06", "2024-05-01", "2024-05-14"),
            (Texts{"2024-05-06", "2024-05-13"}));
  // The start is a Wednesday and not in BYDAY, so it is no occurrence itself; it still lends its
  // time to the Monday that follows.
  EXPECT_EQ(occurrences("FREQ=WEEKLY;BYDAY=MO", "2024-05-01T10:00", "2024-05-01", "2024-05-07"),
            (Texts{"2024-05-06T10:00"}));
}

TEST(Occurrences, CountIncludesExceptedAndEarlierOccurrences) {
  // The exception is timed and the series all-day, so the match is by date. The removed day still
  // uses one of the five, which is why the list ends on 05-05 and not 05-06.
  EXPECT_EQ(occurrences("FREQ=DAILY;COUNT=5", "2024-05-01", "2024-01-01", "2024-12-31", {T("2024-05-03T09:00")}),
            (Texts{"2024-05-01", "2024-05-02", "2024-05-04", "2024-05-05"}));
  // The series is 05-01 to 05-05; three of the five fall before the window and are counted there,
  // leaving two.
  EXPECT_EQ(occurrences("FREQ=DAILY;COUNT=5", "2024-05-01", "2024-05-04", "2024-12-31"),
            (Texts{"2024-05-04", "2024-05-05"}));
}

TEST(Occurrences, UntilAndWindowEdges) {
  EXPECT_EQ(occurrences("FREQ=DAILY;UNTIL=2024-04-30", "2024-05-01", "2024-01-01", "2024-12-31"), Texts{});
  // UNTIL keeps only its date, so 23:00 on the last day is listed although the rule names 08:00.
  EXPECT_EQ(occurrences("FREQ=DAILY;UNTIL=2024-05-02T08:00", "2024-05-01T23:00", "2024-01-01", "2024-12-31"),
            (Texts{"2024-05-01T23:00", "2024-05-02T23:00"}));
  EXPECT_EQ(occurrences("FREQ=DAILY", "2024-05-01", "2024-01-01", "2024-04-30"), Texts{});
  // A window whose end precedes its start is empty, not an error.
  EXPECT_EQ(occurrences("FREQ=DAILY", "2024-05-01", "2024-06-02", "2024-06-01"), Texts{});
}

TEST(Occurrences, Caps) {
  // 10000 days from 2000-01-01 end on 2027-05-18.
  EXPECT_EQ(occurrences("FREQ=DAILY", "2000-01-01", "2000-01-01", "2027-05-18").size(), 10000u);
  // One day over the cap fails the whole expansion; the list is not silently shortened.
  EXPECT_EQ(occurrences("FREQ=DAILY", "2000-01-01", "2000-01-01", "2027-05-19"),
            (Texts{"repeat rule expands past the cap of 10000"}));
  // A count rule is stepped from its start: 200000 days pass without reaching the window.
  EXPECT_EQ(occurrences("FREQ=DAILY;COUNT=100000", "1000-01-01", "9000-01-01", "9000-01-02"), Texts{});
  // Nearly 120,000 months lie before the window, far over the cap, but a single date is returned:
  // the cap does not count what precedes the window.
  EXPECT_EQ(occurrences("FREQ=MONTHLY", "0001-01-01", "9999-12-01", "9999-12-31"),
            (Texts{"9999-12-01"}));
}

TEST(Occurrences, FarWindowsFastForward) {
  // 9999-12-07 is a Tuesday; without the skip this would step 521,000 weeks.
  EXPECT_EQ(occurrences("FREQ=WEEKLY;BYDAY=TU", "0001-01-01", "9999-12-01", "9999-12-08"), (Texts{"9999-12-07"}));
  // The skip must keep the seven-day phase from the start. 0001-01-01 is a Monday, so the one hit
  // here is Monday 9999-12-06.
  EXPECT_EQ(occurrences("FREQ=DAILY;INTERVAL=7", "0001-01-01", "9999-12-01", "9999-12-08").size(), 1u);
}

TEST(Occurrences, EndQuietlyAtTheLastDate) {
  EXPECT_EQ(occurrences("FREQ=DAILY", "9999-12-29", "9999-12-01", "9999-12-31"),
            (Texts{"9999-12-29", "9999-12-30", "9999-12-31"}));
  // The start is a Monday; the Sunday of its week would fall in year 10000 and is dropped without
  // an error.
  EXPECT_EQ(occurrences("FREQ=WEEKLY;BYDAY=MO,SU", "9999-12-27", "9999-12-01", "9999-12-31"), (Texts{"9999-12-27"}));
  EXPECT_EQ(occurrences("FREQ=YEARLY;INTERVAL=1000", "9000-06-01", "9000-01-01", "9999-12-31"), (Texts{"9000-06-01"}));
}

// Joins the head rule, the tail rule and the tail's first occurrence, in that order.
std::string split(std::string_view rule, std::string_view start, std::string_view cut) {
  auto r = Rule::parse(rule);
  auto s = r->split(T(start), D(cut));
  if (!s) return s.error().message();
  return s->head.text() + " | " + s->tail.text() + " | " + s->tail_start.text();
}

TEST(Split, CutsTheSeries) {
  EXPECT_EQ(split("FREQ=DAILY", "2025-01-01T09:00", "2025-01-10"),
            "FREQ=DAILY;UNTIL=2025-01-09 | FREQ=DAILY | 2025-01-10T09:00");
  // A counted series shares out its count: nine days before the cut and eleven from it on. The
  // head gets no UNTIL, since a rule cannot hold both.
  EXPECT_EQ(split("FREQ=DAILY;COUNT=20", "2025-01-01", "2025-01-10"),
            "FREQ=DAILY;COUNT=9 | FREQ=DAILY;COUNT=11 | 2025-01-10");
  EXPECT_EQ(split("FREQ=DAILY;UNTIL=2025-02-01", "2025-01-01", "2025-01-10"),
            "FREQ=DAILY;UNTIL=2025-01-09 | FREQ=DAILY;UNTIL=2025-02-01 | 2025-01-10");
  // The tail starts at the next real occurrence, not at the cut, so the three-year phase from 2025
  // is kept.
  EXPECT_EQ(split("FREQ=YEARLY;INTERVAL=3", "2025-03-01", "2025-03-02"),
            "FREQ=YEARLY;INTERVAL=3;UNTIL=2025-03-01 | FREQ=YEARLY;INTERVAL=3 | 2028-03-01");
  EXPECT_EQ(split("FREQ=DAILY", "2025-01-01", "2025-01-01"),
            "invalid repeat rule: no occurrence before the cut; edit all of the series");
  EXPECT_EQ(split("FREQ=DAILY;COUNT=3", "2025-01-01", "2025-01-05"),
            "invalid repeat rule: no occurrence on or after the cut");
  EXPECT_EQ(split("FREQ=DAILY;UNTIL=2025-01-03", "2025-01-01", "2025-01-05"),
            "invalid repeat rule: no occurrence on or after the cut");
  // The start is a Wednesday and the first Monday is 2025-01-06, so nothing precedes the cut even
  // though the start does.
  EXPECT_EQ(split("FREQ=WEEKLY;BYDAY=MO", "2025-01-01", "2025-01-04"),
            "invalid repeat rule: no occurrence before the cut; edit all of the series");
  // 10,958 days lie before this cut, so splitting meets the same cap as expanding.
  EXPECT_EQ(split("FREQ=DAILY", "2000-01-01", "2030-01-01"), "repeat rule expands past the cap of 10000");
}

}  // namespace
}  // namespace calendar
