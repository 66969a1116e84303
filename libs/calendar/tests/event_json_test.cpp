/*
 * Pins down the JSON form of an event: what is written and in which order, and the exact messages
 * for bad input. Two routes are compared. One goes through a parsed json::Value, the other reads
 * raw text, where repeated fields and positions can still be seen.
 */
#include <gtest/gtest.h>

#include "calendar/model.hpp"
#include "json/json.hpp"
#include "support.hpp"

namespace calendar {
namespace {

using model::Event;
using testing::T;

// Dereferences the result unchecked, so it must be given valid JSON; broken events are fine.
json::Value parse(std::string_view s) { return *json::parse(s, 16); }

std::string read_error(std::string_view text) {
  auto e = model::from_json(parse(text));
  return e ? "ok" : e.error().text();
}

std::string read_text_error(std::string_view text) {
  auto e = model::from_json_text(text);
  return e ? "ok" : e.error().text();
}

// Repeated exceptions, reminders, tags and weekdays, some out of order, show that nothing is
// sorted or merged on the way. The time zone is present but empty, which differs from being
// absent.
Event full_event() {
  Event e;
  e.title = "Standup";
  e.start = T("2024-05-01T09:30");
  e.end = T("2024-05-01T09:45");
  e.tz = "";
  e.repeat = "FREQ=WEEKLY;BYDAY=MO,MO";
  e.exceptions = {T("2024-05-08"), T("2024-05-08"), T("2024-05-15T10:00")};
  e.calendar = "work";
  e.reminders = {{15}, {0}, {15}};
  e.tags = {"b", "a", "b"};
  e.priority = model::Priority::High;
  e.status = model::Status::Tentative;
  e.link = "https://example.invalid/x";
  e.note = "Meetings/standup.md";
  return e;
}

TEST(EventJson, WritesOnlyWhatIsPresent) {
  Event e;
  e.title = "";
  e.start = T("2024-05-01");
  EXPECT_EQ(*json::write_compact(model::to_json(e)), R"({"start":"2024-05-01","title":""})");
  // An empty zone that was set is written, while an unset one leaves no key. The title is written
  // even when empty.
  e.tz = "";
  EXPECT_EQ(*json::write_compact(model::to_json(e)), R"({"start":"2024-05-01","title":"","tz":""})");
}

TEST(EventJson, KeysInByteOrderAsValueAndFieldOrderAsText) {
  auto v = *json::write_compact(model::to_json(full_event()));
  EXPECT_EQ(v,
            R"({"calendar":"work","end":"2024-05-01T09:45","exceptions":["2024-05-08","2024-05-08","2024-05-15T10:00"],)"
            R"("link":"https://example.invalid/x","note":"Meetings/standup.md","priority":"high","reminders":[{"minutes_before":15},)"
            R"({"minutes_before":0},{"minutes_before":15}],"repeat":"FREQ=WEEKLY;BYDAY=MO,MO","start":"2024-05-01T09:30",)"
            R"("status":"tentative","tags":["b","a","b"],"title":"Standup","tz":""})");
  // Checks the opening of the text only: title comes first here, while the value form above starts
  // with calendar.
  auto t = *json::write_compact(model::to_ordered_json(full_event()));
  EXPECT_TRUE(t.starts_with(R"({"title":"Standup","start":"2024-05-01T09:30","end":"2024-05-01T09:45","tz":"",)")) << t;
}

// Uses the event with repeats, so a reader or writer that dropped duplicates would fail the
// comparison.
TEST(EventJson, RoundTripsBothForms) {
  const Event e = full_event();
  EXPECT_EQ(*model::from_json(model::to_json(e)), e);
  EXPECT_EQ(*model::from_json_text(*json::write_compact(model::to_ordered_json(e))), e);
}

// The messages are compared word for word, so changing the wording breaks this test.
TEST(EventJson, ReadingMessages) {
  // Unknown keys are ignored, and null is accepted for priority but not for tags. When title and
  // start are both wrong, the error for start is reported. An event may also be an array of fields
  // by position: two elements are enough, and a fourteenth is refused. Minutes must fit 32 bits,
  // so 4294967296 is one too many.
  struct Case {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"title":"a","start":"2024-05-01","colour":1})", "ok"},
      {R"({})", "missing field `title`"},
      {R"({"title":"a"})", "missing field `start`"},
      {R"({"title":"a","start":"2024-05-01","priority":null})", "ok"},
      {R"({"title":"a","start":"2024-05-01","tags":null})", "invalid type: null, expected a sequence"},
      {R"({"title":5,"start":"2024-05-01"})", "invalid type: integer `5`, expected a string"},
      {R"({"title":5,"start":"x"})", "invalid time: x"},
      {R"({"title":"a","start":20240501})", "invalid type: integer `20240501`, expected a string"},
      {R"({"title":"a","start":"2024-05-01","priority":"High"})",
       "unknown variant `High`, expected one of `low`, `medium`, `high`"},
      {R"({"title":"a","start":"2024-05-01","reminders":[{"x":1}]})", "missing field `minutes_before`"},
      {R"({"title":"a","start":"2024-05-01","reminders":[{"minutes_before":-1}]})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"title":"a","start":"2024-05-01","reminders":[{"minutes_before":4294967296}]})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"title":"a","start":"2024-05-01","reminders":[{"minutes_before":5,"y":1}]})", "ok"},
      {R"([])", "invalid length 0, expected struct Event with 13 elements"},
      {R"(["a"])", "invalid length 1, expected struct Event with 13 elements"},
      {R"(["a","2024-05-01"])", "ok"},
      {R"(["a","2024-05-01",null,null,null,[],null,[],[],null,null,null,null,1])",
       "invalid length 14, expected fewer elements in array"},
      {R"("lunch")", "invalid type: string \"lunch\", expected struct Event"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.json), c.message) << c.json;
}

TEST(EventJson, TextReaderRefusesRepeatsAndGivesPositions) {
  // Column 20 is the closing quote of the second title key, so the repeat is noticed before its
  // value is read.
  EXPECT_EQ(read_text_error(R"({"title":"a","title":"b","start":"2024-05-01"})"),
            "duplicate field `title` at line 1 column 20");
  // The position is the end of the seven-character string, quotes included.
  EXPECT_EQ(read_text_error(R"("lunch")"), "invalid type: string \"lunch\", expected struct Event at line 1 column 7");
  // A repeated key is refused for known fields; unknown ones may repeat.
  EXPECT_EQ(read_text_error(R"({"x":1,"x":2,"title":"a","start":"2024-05-01"})"), "ok");
}

}  // namespace
}  // namespace calendar
