#include "calendar/feed/ics.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support.hpp"

namespace calendar::feed::ics {
namespace {

using calendar::testing::T;

std::string cal(std::string_view body) { return fmt::format("BEGIN:VCALENDAR\r\n{}END:VCALENDAR\r\n", body); }
std::string vevent(std::string_view props) { return fmt::format("BEGIN:VEVENT\r\n{}END:VEVENT\r\n", props); }

// The one event of a calendar holding one VEVENT with these lines.
IcsEvent one(std::string_view props) {
  auto im = parse_ics(cal(vevent(props)));
  EXPECT_TRUE(im.has_value()) << (im ? "" : im.error().message());
  if (!im || im->events.size() != 1) {
    ADD_FAILURE() << "expected one event; skipped: " << (im && !im->skipped.empty() ? im->skipped[0] : "");
    return {};
  }
  return im->events[0];
}

std::string failure(std::string_view text) {
  auto im = parse_ics(text);
  return im ? std::string("(imported)") : im.error().message();
}

TEST(IcsImport, WholeTextLimits) {
  // Padded with long lines to exactly the limit.
  std::string big = cal("");
  while (big.size() < kMaxTextBytes) {
    const std::size_t room = kMaxTextBytes - big.size();
    big += room > 4000 ? "X:" + std::string(3997, 'a') + "\n" : std::string(room, '\n');
  }
  EXPECT_EQ(failure(big), "(imported)");
  big.push_back('\n');
  EXPECT_EQ(failure(big), "invalid calendar file: 4194305 bytes, the most allowed is 4194304");

  std::string lines = "BEGIN:VCALENDAR";
  for (std::size_t i = 1; i < kMaxLines; ++i) lines += "\nX:1";
  EXPECT_EQ(failure(lines), "(imported)");
  EXPECT_EQ(failure(lines + "\n"), "invalid calendar file: more than 200000 lines");

  EXPECT_EQ(failure(cal("X-LONG:" + std::string(8192, 'a') + "\r\n")), "invalid calendar file: a line is longer than 8192 bytes");
  // Folding counts towards the unfolded line.
  EXPECT_EQ(failure(cal("X-LONG:" + std::string(8000, 'a') + "\r\n " + std::string(300, 'b') + "\r\n")),
            "invalid calendar file: a line is longer than 8192 bytes");

  std::string deep;
  for (int i = 0; i < 8; ++i) deep += "BEGIN:X\r\n";
  EXPECT_EQ(failure(cal(deep.substr(9))), "(imported)");
  EXPECT_EQ(failure(cal(deep)), "invalid calendar file: components nest deeper than 8");
}

TEST(IcsImport, FirstLine) {
  const struct {
    std::string text;
    bool ok;
  } cases[] = {
      {"  begin:vcalendar  \nEND:VCALENDAR\n", true},
      {"\r\nBEGIN:VCALENDAR\nEND:VCALENDAR", true},
      {"BEGIN:VCALENDAR;X=1\nEND:VCALENDAR\n", false},
      {"   \nBEGIN:VCALENDAR\n", false},
      {"\xEF\xBB\xBF" "BEGIN:VCALENDAR\n", false},
      {"", false},
      {"\n\n", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure(c.text) == "(imported)", c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(failure(c.text), "invalid calendar file: does not start with BEGIN:VCALENDAR") << c.text;
    }
  }
}

TEST(IcsImport, UnfoldingAndLineEnds) {
  EXPECT_EQ(one("DTSTART:20240501T090000\r\nSUMMARY:Team \r\n sync\r\n").event.title, "Team sync");
  EXPECT_EQ(one("DTSTART:20240501T090000\r\nSUMMARY:Team\r\n\tsync\r\n").event.title, "Teamsync");
  EXPECT_EQ(one("DTSTART:20240501T090000\nSUMMARY:A\r\r\n").event.title, "A\r");
}

TEST(IcsImport, TimesKeepTheirDigitsAndLabel) {
  auto ny = one("DTSTART;TZID=America/New_York:20240310T090000\r\n");
  EXPECT_EQ(ny.event.start, T("2024-03-10T09:00"));
  EXPECT_EQ(ny.event.tz, "America/New_York");
  auto utc = one("DTSTART:20240310T140000Z\r\n");
  EXPECT_EQ(utc.event.start, T("2024-03-10T14:00"));
  EXPECT_EQ(utc.event.tz, "UTC");
  // A quoted parameter value holding a colon does not end the head.
  auto quoted = one("DTSTART;TZID=\"Odd:Zone\":20240310T090000\r\n");
  EXPECT_EQ(quoted.event.start, T("2024-03-10T09:00"));
  EXPECT_EQ(quoted.event.tz, "Odd:Zone");
}

TEST(IcsImport, Ends) {
  const struct {
    std::string_view lines;
    std::optional<std::string_view> end;
  } cases[] = {
      {"DTSTART;VALUE=DATE:20240501\r\nDTEND;VALUE=DATE:20240502\r\n", std::nullopt},
      {"DTSTART;VALUE=DATE:20240501\r\nDTEND;VALUE=DATE:20240504\r\n", "2024-05-03"},
      {"DTSTART:20240501T100000\r\nDTEND:20240501T090000\r\n", std::nullopt},
      {"DTSTART:20240501T100000\r\nDTEND:20240501T100000\r\n", "2024-05-01T10:00"},
      {"DTSTART:20240501T100000\r\nDTEND;VALUE=DATE:20240501\r\n", std::nullopt},
      {"DTSTART;VALUE=DATE:20240501\r\nDTEND:20240501T100000\r\n", "2024-05-01T10:00"},
  };
  for (const auto& c : cases) {
    auto e = one(c.lines).event;
    EXPECT_EQ(e.end, c.end ? std::optional(T(*c.end)) : std::nullopt) << c.lines;
  }
}

TEST(IcsImport, EventsLeftOutWithTheirReason) {
  auto im = parse_ics(cal(vevent("UID:a\\,1\r\nDTSTART;VALUE=DATE:20240501T090000\r\n") + vevent("UID:b\r\nDTSTART:20240501T0900\r\n") +
                          vevent("SUMMARY:x\r\n") + vevent("UID:c\r\nDTSTART:20240101\r\nEXDATE:20240101,\r\n") +
                          vevent("UID:d\r\nDTSTART:20240101\r\nDTEND:20240101T2500\r\n") + vevent("DTSTART:20240101\r\n")));
  ASSERT_TRUE(im);
  ASSERT_EQ(im->events.size(), 1u);
  EXPECT_FALSE(im->events[0].uid);
  EXPECT_EQ(im->skipped, (std::vector<std::string>{"a,1: cannot read time `20240501T090000`", "b: cannot read time `20240501T0900`",
                                                   "event without UID: no DTSTART", "c: cannot read time ``",
                                                   "d: cannot read time `20240101T2500`"}));
  std::string many;
  for (int i = 0; i < 150; ++i) many += vevent("SUMMARY:x\r\n");
  auto m = parse_ics(cal(many));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->skipped.size(), kMaxSkipped);
  // The quoted text is cut to 24 characters.
  auto cut = parse_ics(cal(vevent("UID:e\r\nDTSTART:" + std::string(30, '9') + "\r\n")));
  EXPECT_EQ(cut->skipped.at(0), "e: cannot read time `" + std::string(24, '9') + "`");
}

TEST(IcsImport, EventLimit) {
  std::string body;
  for (std::size_t i = 0; i < kMaxEvents; ++i) body += "BEGIN:VEVENT\nDTSTART:20240101\nEND:VEVENT\n";
  auto ok = parse_ics(cal(body));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->events.size(), kMaxEvents);
  // Even an event that would be left out passes the limit.
  EXPECT_EQ(failure(cal(body + "BEGIN:VEVENT\nEND:VEVENT\n")), "invalid calendar file: more than 10000 events");
}

TEST(IcsImport, RepeatRules) {
  const struct {
    std::string_view rrule;
    std::optional<std::string_view> repeat;  // none: unsupported
  } cases[] = {
      {"FREQ=WEEKLY;BYDAY=MO,WE;WKST=MO", "FREQ=WEEKLY;BYDAY=MO,WE"},
      {"freq=daily;UNTIL=20241231T235959Z", "FREQ=DAILY;UNTIL=2024-12-31"},
      {"FREQ=MONTHLY;INTERVAL=2;COUNT=5", "FREQ=MONTHLY;INTERVAL=2;COUNT=5"},
      {"FREQ=MONTHLY;BYDAY=1MO", std::nullopt},
      {"FREQ=WEEKLY;WKST=SU", std::nullopt},
      {"FREQ=DAILY;", std::nullopt},
      {"FREQ=DAILY;=1", std::nullopt},
      {"FREQ=MONTHLY;BYMONTHDAY=1", std::nullopt},
      {"FREQ=DAILY;UNTIL=2024", std::nullopt},
      {"FREQ=DAILY;COUNT=3;UNTIL=20240101", std::nullopt},
      {"FREQ=HOURLY", std::nullopt},
  };
  for (const auto& c : cases) {
    auto e = one("DTSTART:20240101T090000\r\nRRULE:" + std::string(c.rrule) + "\r\n");
    EXPECT_EQ(e.event.repeat, c.repeat ? std::optional<std::string>(*c.repeat) : std::nullopt) << c.rrule;
    EXPECT_EQ(e.unsupported_rule, c.repeat ? std::nullopt : std::optional<std::string>(c.rrule)) << c.rrule;
  }
}

TEST(IcsImport, ExceptionsCategoriesStatusPriorityLink) {
  auto e = one(
      "DTSTART;VALUE=DATE:20240101\r\nEXDATE;VALUE=DATE:20240102, 20240103\r\nEXDATE:20240105T090000Z\r\n"
      "CATEGORIES:Work, Travel,,Work,A\\,B\r\nCATEGORIES:Ignored\r\nSTATUS:tentative\r\nPRIORITY:+3\r\nURL:https://x.test/a\r\n");
  EXPECT_EQ(e.event.exceptions, (std::vector{T("2024-01-02"), T("2024-01-03"), T("2024-01-05T09:00")}));
  EXPECT_EQ(e.event.tags, (std::vector<std::string>{"Work", "Travel", "Work", "A", "B"}));
  EXPECT_EQ(e.event.status, model::Status::Tentative);
  EXPECT_EQ(e.event.link, "https://x.test/a");
  const struct {
    std::string_view value;
    std::optional<model::Priority> p;
  } priorities[] = {{"+3", model::Priority::High}, {"05", model::Priority::Medium}, {"9", model::Priority::Low},
                    {"0", std::nullopt},           {"-1", std::nullopt},            {"256", std::nullopt},
                    {" 1 ", model::Priority::High}, {"x", std::nullopt}};
  for (const auto& c : priorities)
    EXPECT_EQ(one("DTSTART:20240101\r\nPRIORITY:" + std::string(c.value) + "\r\n").event.priority, c.p) << c.value;
  EXPECT_EQ(one("DTSTART:20240101\r\nSTATUS: CONFIRMED\r\n").event.status, std::nullopt);
}

TEST(IcsImport, Titles) {
  EXPECT_EQ(one("DTSTART:20240101\r\nSUMMARY:A\\, B\\nC\r\n").event.title, "A, B\nC");
  EXPECT_EQ(one("DTSTART:20240101\r\nSUMMARY:   \r\n").event.title, "(no title)");
  EXPECT_EQ(one("DTSTART:20240101\r\n").event.title, "(no title)");
  EXPECT_EQ(one("DTSTART:20240101\r\nSUMMARY: lead\r\nSUMMARY:second\r\n").event.title, " lead");
}

TEST(IcsImport, AlarmTriggers) {
  const struct {
    std::string_view value;
    std::optional<std::uint32_t> minutes;
  } cases[] = {
      {"-PT15M", 15},  {"-PT1H30M", 90}, {"-P1D", 1440},       {"-P1DT2H", 1560},   {"-P2W", 20160},
      {"-PT90S", 0},   {"-P", 0},        {"-PT", 0},           {"-PT0S", 0},        {" -P+1D ", 1440},
      {"PT15M", std::nullopt},            {"-P1M", std::nullopt}, {"-PT15", std::nullopt}, {"-PTH", std::nullopt},
      {"-PT1X", std::nullopt},            {"-P4294967296W", std::nullopt}, {"-PT71582789H", std::nullopt},
      {"-PT4294967295M", 4294967295u},
  };
  for (const auto& c : cases) EXPECT_EQ(trigger_minutes(c.value), c.minutes) << c.value;

  auto e = one(
      "DTSTART:20240101T090000\r\nBEGIN:VALARM\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n"
      "BEGIN:VALARM\r\nTRIGGER;RELATED=END:-PT5M\r\nEND:VALARM\r\n"
      "BEGIN:VALARM\r\nTRIGGER;RELATED=START:-PT10M\r\nACTION:DISPLAY\r\nEND:VALARM\r\n"
      "BEGIN:VALARM\r\nTRIGGER:PT0S\r\nEND:VALARM\r\n"
      "BEGIN:VALARM\r\nTRIGGER;VALUE=DATE-TIME:20240101T090000Z\r\nEND:VALARM\r\n"
      "BEGIN:VALARM\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n");
  // A lead counted from the end is dropped, repeats stay.
  EXPECT_EQ(e.event.reminders, (std::vector<model::Reminder>{{15}, {10}, {15}}));
}

TEST(IcsImport, Components) {
  auto im = parse_ics(
      cal("BEGIN:VALARM\r\nTRIGGER:-PT5M\r\nEND:VALARM\r\n"
          "BEGIN:VTIMEZONE\r\nTZID:X\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
          "BEGIN:VEVENT\r\nUID:outer\r\nDTSTART:20240101\r\nBEGIN:VEVENT\r\nSUMMARY:inner\r\nEND:VEVENT\r\n"
          "SUMMARY:after\r\nEND:VEVENT\r\n"
          "BEGIN:VEVENT\r\nUID:sub\r\nDTSTART:20240102\r\nBEGIN:X-THING\r\nSUMMARY:from sub\r\nBEGIN:X-DEEP\r\n"
          "URL:deep\r\nEND:X-DEEP\r\nEND:X-THING\r\nEND:VEVENT\r\n"
          "BEGIN:VTODO\r\nDTSTART:20240101\r\nEND:VTODO\r\n"
          "BEGIN:VEVENT\r\nUID:unclosed\r\nDTSTART:20240101\r\n"));
  ASSERT_TRUE(im);
  ASSERT_EQ(im->events.size(), 2u);
  EXPECT_EQ(im->events[0].uid, "outer");
  EXPECT_EQ(im->events[0].event.title, "inner");
  EXPECT_EQ(im->events[1].event.title, "from sub");
  EXPECT_FALSE(im->events[1].event.link);
}

TEST(IcsImport, MovedOccurrenceLeavesItsSeries) {
  auto im = parse_ics(cal(vevent("UID:moved\r\nRECURRENCE-ID:20240110T090000\r\nDTSTART:20240111T140000\r\nSUMMARY:Moved\r\n") +
                          vevent("UID:moved\r\nDTSTART:20240101T090000\r\nRRULE:FREQ=DAILY;COUNT=20\r\nEXDATE:20240105T090000\r\n") +
                          vevent("UID:other\r\nRECURRENCE-ID;VALUE=DATE:20240103\r\nDTSTART:20240104\r\n") +
                          vevent("UID:single\r\nDTSTART:20240101\r\n") +
                          vevent("UID:single\r\nRECURRENCE-ID:20240101\r\nDTSTART:20240102\r\n")));
  ASSERT_TRUE(im);
  ASSERT_EQ(im->events.size(), 5u);
  EXPECT_EQ(im->events[1].event.exceptions, (std::vector{T("2024-01-05T09:00"), T("2024-01-10T09:00")}));
  EXPECT_TRUE(im->events[3].event.exceptions.empty());
}

TEST(IcsProp, Parsing) {
  auto p = parse_prop(" dtStart ; tzid = \"A:B\" ;x;tzid=Last;Value=DATE:2024 :x");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->name, "DTSTART");
  EXPECT_EQ(p->params, (std::map<std::string, std::string, std::less<>>{{"TZID", "Last"}, {"VALUE", "DATE"}}));
  EXPECT_EQ(p->value, "2024 :x");
  EXPECT_EQ(parse_prop("X;P=\"\"v\"\":1")->params.at("P"), "v");
  EXPECT_FALSE(parse_prop("NO COLON"));
  EXPECT_FALSE(parse_prop("X;P=\"a:b"));
  EXPECT_EQ(unescape("a\\\\b\\;c\\Nd\\"), "a\\b;c\nd");
}

}  // namespace
}  // namespace calendar::feed::ics
