/*
 * Checks the reader that turns a typed phrase into an event, and the clock and length helpers
 * under it. Phrase tests go through quick, which flattens the event or its error message into one
 * string, so each case is a phrase beside its full expected outcome. The current day is passed in
 * as text and not taken from the system, so the results do not change with the calendar. The last
 * tests call the helpers directly for limits and shapes that are hard to see through a whole
 * phrase.
 */
#include "calendar/quickadd.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace calendar {
namespace {

using testing::D;

// "title | start | end | repeat | @calendar | #tags | reminders" or the message.
std::string quick(std::string_view phrase, std::string_view today = "2024-05-10") {
  auto e = quickadd::parse_quick(phrase, D(today));
  if (!e) return e.error().message();
  std::string out = e->title + " | " + e->start.text();
  // Parts that were not set leave no mark, so a case also proves that nothing extra was read from
  // the phrase.
  if (e->end) out += " | end " + e->end->text();
  if (e->repeat) out += " | " + *e->repeat;
  if (e->calendar) out += " | @" + *e->calendar;
  // Tags and reminders follow after a space without a bar, and repeated tags are printed as often
  // as they are held.
  for (const auto& t : e->tags) out += " #" + t;
  for (const auto& r : e->reminders) out += " !" + std::to_string(r.minutes_before);
  return out;
}

TEST(QuickAdd, Phrases) {
  // A plain weekday may mean today, while next starts looking tomorrow: on Friday May 10, "on
  // friday" gives May 10 and "next friday" May 17. A month and day already past moves to the next
  // year, so feb 29 asked on 2024-03-01 lands in 2025 and fails. A full date is kept even when it
  // is past.
  struct Case {
    // In a range such as 2-4pm the pm covers both ends, giving 14:00 to 16:00, unless that would
    // put the start after the end: 11-1pm starts at 11:00. The form "from 2 to 4pm" does not share
    // it and starts at 02:00. A range may not cross midnight, but a length may, as "10pm for 3h"
    // does.
    const char* phrase;
    // Messages quote the words at fault, and the quotes are empty when the phrase as a whole is
    // wrong. Words like on, from and next stay in the title when no day or time follows, but at
    // insists on a time. A second day, time, length or repeat is an error, whereas a second
    // calendar replaces the first and tags add up.
    const char* result;
    const char* today = "2024-05-10";  // a Friday
  } cases[] = {
      {"lunch tomorrow at 12:30 for 1h", "lunch | 2024-05-11T12:30 | end 2024-05-11T13:30"},
      {"standup every weekday at 9:15 @work #team",
       "standup | 2024-05-10T09:15 | FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR | @work #team"},
      {"dentist on friday 3pm", "dentist | 2024-05-10T15:00"},
      {"dentist next friday", "dentist | 2024-05-17"},
      {"dentist on friday 3pm", "dentist | 2024-05-10T15:00"},
      {"dentist next friday", "dentist | 2024-05-10", "2024-05-08"},
      {"dentist friday", "dentist | 2024-05-10", "2024-05-08"},
      {"party dec 31", "party | 2024-12-31", "2024-12-31"},
      {"trip jan 5", "trip | 2025-01-05", "2024-01-06"},
      {"trip 5th Jan.", "trip | 2025-01-05", "2024-01-06"},
      {"trip jan 2024", "cannot read `jan 2024`: not a real date"},
      {"trip on jan 40", "cannot read `on jan 40`: not a real date"},
      {"leap feb 29", "cannot read `feb 29`: not a real date", "2024-03-01"},
      {"leap feb 29", "leap | 2024-02-29", "2023-02-01"},
      {"x 2024-02-30", "cannot read `2024-02-30`: not a real date; write YYYY-MM-DD"},
      {"x 2020-01-01", "x | 2020-01-01"},
      {"meeting 2-4pm", "meeting | 2024-05-10T14:00 | end 2024-05-10T16:00"},
      {"meeting 11-1pm", "meeting | 2024-05-10T11:00 | end 2024-05-10T13:00"},
      {"meeting from 2 to 4pm", "meeting | 2024-05-10T02:00 | end 2024-05-10T16:00"},
      {"meeting 9-10 for 2h", "meeting | 2024-05-10T09:00 | end 2024-05-10T10:00"},
      {"call 10pm-1am", "cannot read ``: the end must be after the start"},
      {"call 9-5", "cannot read ``: the end must be after the start"},
      {"call at 10pm for 3h", "call | 2024-05-10T22:00 | end 2024-05-11T01:00"},
      {"review for 1h", "cannot read `for`: a length needs a time"},
      {"x at 9 at 10", "cannot read `10`: a second time"},
      {"x at 9 from 1 to 2", "cannot read `from`: a second time"},
      {"x from 1 to soon", "cannot read `soon`: unreadable end time"},
      {"x today tomorrow", "cannot read `tomorrow`: a second day"},
      {"x today tomorrow at", "cannot read `tomorrow at`: a second day"},
      {"meet at home", "cannot read `home`: not a time"},
      {"meet at", "cannot read `at`: a time must follow"},
      {"on call tomorrow", "on call | 2024-05-11"},
      {"from here to there", "from here to there | 2024-05-10"},
      {"next time", "next time | 2024-05-10"},
      {"x every 2 weeks", "x | 2024-05-10 | FREQ=WEEKLY;INTERVAL=2"},
      {"x every mon,wed", "x | 2024-05-10 | FREQ=WEEKLY;BYDAY=MO,WE"},
      {"x every days", "x | 2024-05-10 | FREQ=DAILY"},
      {"x every 1001 days", "cannot read `every 1001 days`: the interval must be from 1 to 1000"},
      {"x every 0 days", "cannot read `every 0 days`: the interval must be from 1 to 1000"},
      {"x every mon,", "cannot read `every mon,`: write every day, every 2 weeks, every monday, every weekday"},
      {"x every 2 mondays", "cannot read `every 2 mondays`: write every day, every 2 weeks, every monday, every weekday"},
      {"x every other week", "cannot read `every other week`: write every day, every 2 weeks, every monday, every weekday"},
      {"x every", "cannot read `every`: write every day, every 2 weeks, every monday, every weekday"},
      {"x daily weekly", "cannot read `weekly`: a second repeat"},
      {"x Daily every day", "cannot read `every`: a second repeat"},
      {"x remind me 10 min before remind 1h", "x | 2024-05-10 !10 !60"},
      {"x remind me", "cannot read `remind`: a time must follow, like 10 min"},
      {"x #a #a @home @work", "x | 2024-05-10 | @work #a #a"},
      {"x #", "cannot read `#`: use letters, digits, - _ or /"},
      {"x @", "cannot read `@`: use letters, digits, - _ or /"},
      {"x #a:b", "cannot read `#a:b`: use letters, digits, - _ or /"},
      {"x #a.b", "cannot read `#a.b`: use letters, digits, - _ or /"},
      {"x #été/2-b_c", "x | 2024-05-10 #été/2-b_c"},
      {"@work 9am", "cannot read ``: no title left; write what the event is"},
      {"", "cannot read ``: no title left; write what the event is"},
      {" \t\u00a0", "cannot read ``: no title left; write what the event is"},
      {"x for", "cannot read `for`: a length must follow, like 1h or 90 min"},
      {"x 9am for 2 weeks", "cannot read `2 weeks`: write a length like 1h, 90 min or 2 hours"},
      {"x 9am for 1.5h", "cannot read `1.5h`: write a length like 1h, 90 min or 2 hours"},
      {"x 9am for 15 days", "cannot read `15`: a length goes from 1 minute to 14 days"},
      {"x 9am for 1h for 2h", "cannot read `2h`: a second length"},
      {"x 9 o'clock", "x 9 o'clock | 2024-05-10"},
  };
  // The phrase is printed on failure, because the loop reports the same source line for each case.
  for (const auto& c : cases) EXPECT_EQ(quick(c.phrase, c.today), c.result) << c.phrase;
}

TEST(QuickAdd, DayPastTheRangeFails) {
  // The day after 9999-12-31 is outside the range of dates, so the phrase fails with the date's
  // own error instead of wrapping round.
  EXPECT_EQ(quick("x tomorrow", "9999-12-31"), "cannot read ``: invalid date: 2932897 days since epoch");
}

TEST(QuickAdd, PhraseLimits) {
  std::string words;
  // Builds 100 words of two letters with 99 spaces between them, 299 bytes in all.
  for (int i = 0; i < 100; ++i) words += (i ? " " : "") + std::string("ab");
  // The 201 added letters extend the last word, so the phrase reaches 500 bytes and stays at 100
  // words. Both limits are met exactly and must be accepted.
  std::string exact = words + std::string(500 - words.size(), 'c');
  EXPECT_EQ(quick(exact).substr(0, 5), "ab ab");
  EXPECT_EQ(quick(exact + "c"), "cannot read ``: the phrase is 501 bytes, the most allowed is 500");
  // At 301 bytes this is well within the byte limit, so the word limit alone refuses it.
  EXPECT_EQ(quick(words + " x"), "cannot read ``: 101 words, the most allowed is 100");
}

TEST(QuickAddClock, Times) {
  struct Case {
    const char* text;
    // Tells the reader that the word at came before, which is what lets a bare hour such as 9
    // count as a time.
    bool at;
    // Hour and minute are printed without padding, so 9:00 shows as 9:0. The case 99:60 breaks
    // both limits and reports the minutes, so those are checked before the hour.
    const char* result;
  } cases[] = {
      {"12am", false, "0:0"},
      {"12pm", false, "12:0"},
      {"1pm", false, "13:0"},
      {"noon", false, "12:0"},
      {"midnight", false, "0:0"},
      {"9", true, "9:0"},
      {"0am", false, "cannot read `0am`: with am or pm the hour goes from 1 to 12"},
      {"13pm", false, "cannot read `13pm`: with am or pm the hour goes from 1 to 12"},
      {"24:00", false, "cannot read `24:00`: hours go from 0 to 23"},
      {"9:60", false, "cannot read `9:60`: minutes go from 00 to 59"},
      {"99:60", false, "cannot read `99:60`: minutes go from 00 to 59"},
      {"9:5", false, "cannot read `9:5`: minutes need two digits, like 9:05"},
      {"9", false, "cannot read `9`: write the time like 9:30, 3pm or at 9"},
      {"9.30", true, "cannot read `9.30`: not a time"},
      {"pm", false, "cannot read `pm`: not a time"},
      {"300", true, "cannot read `300`: not a time"},
  };
  for (const auto& c : cases) {
    auto r = quickadd::clock::clock(c.text, c.at);
    std::string got = r ? std::to_string(r->hour) + ":" + std::to_string(r->minute) : r.error().message();
    EXPECT_EQ(got, c.result) << c.text;
  }
  // The shape test decides whether a word looks like a time at all. Ranges count, even bare ones
  // such as 9-10.
  for (const char* s : {"3pm", "9:30", "14:00", "noon", "9-10", "9am-5pm", "10:30-11"})
    EXPECT_TRUE(quickadd::clock::clock_shaped(s, false)) << s;
  // Years, full dates, lone numbers and half-written ranges must not look like times, or they
  // would be taken out of titles and dates.
  for (const char* s : {"9", "2024", "2024-05-01", "9.30", "-", "9-", "am"})
    EXPECT_FALSE(quickadd::clock::clock_shaped(s, false)) << s;
  EXPECT_TRUE(quickadd::clock::clock_shaped("9", true));
}

TEST(QuickAddClock, Lengths) {
  using quickadd::clock::duration;
  // The first number is the length in minutes. The second is how many words were used: 1 for "1h"
  // and 2 when the unit stands apart, as in "90 MIN", where case does not matter.
  EXPECT_EQ(*duration("1h", std::nullopt), (quickadd::clock::Length{60, 1}));
  EXPECT_EQ(*duration("90", "MIN"), (quickadd::clock::Length{90, 2}));
  // 14 days is 14 * 1440 = 20160 minutes, the longest length allowed.
  EXPECT_EQ(*duration("14d", std::nullopt), (quickadd::clock::Length{20160, 1}));
  EXPECT_EQ(duration("0", "min").error().message(), "cannot read `0`: a length goes from 1 minute to 14 days");
  // A number with too many digits gets the message for an unreadable length, not the one about the
  // range.
  EXPECT_EQ(duration("99999999999", "min").error().message(),
            "cannot read `99999999999`: write a length like 1h, 90 min or 2 hours");
  EXPECT_EQ(duration("5x", "y").error().message(), "cannot read `5x y`: write a length like 1h, 90 min or 2 hours");
  // 22:30 is minute 1350, and 180 more makes 1530. That passes 1440 by 90, so the result is 01:30
  // on the next day.
  auto m = quickadd::clock::add_minutes(D("2024-05-01"), 22, 30, 180);
  EXPECT_EQ(time::EventTime::at(m->date, m->hour, m->minute).text(), "2024-05-02T01:30");
}

}  // namespace
}  // namespace calendar
