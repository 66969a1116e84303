#include "calendar/file.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace calendar {
namespace {

using model::Event;
using testing::T;

std::string note(std::string_view keys) { return "---\n" + std::string(keys) + "---\nbody\n"; }

std::string read_error(std::string_view text) {
  auto e = file::parse_event(text);
  return e ? "ok" : e.error().message();
}

TEST(EventNote, ReadingMessages) {
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {"no block\n", "not an event file: no frontmatter block"},
      {"--- \ntitle: a\n---\n", "not an event file: no frontmatter block"},
      {note(""), "field `title`: missing"},
      {note("title: a\n"), "field `start`: missing"},
      {note("title: 2024\nstart: 2024-05-01\n"), "field `title`: must be text"},
      {note("title: true\nstart: 2024-05-01\n"), "field `title`: must be text"},
      {note("title: [a]\nstart: 2024-05-01\n"), "field `title`: must be text"},
      {note("title: '2024'\nstart: 2024-05-01\n"), "ok"},
      {note("title:\nstart: 2024-05-01\n"), "ok"},
      {note("title: Re: budget\nstart: 2024-05-01T10:00\n"), "ok"},
      {note("title: a\nstart: 2024-05-01 10:00\n"), "field `start`: invalid time: 2024-05-01 10:00"},
      {note("title: a\nstart: 2024-05-01\nend:\n"), "field `end`: invalid time: "},
      {note("title: a\nstart: 2024-05-01\ntags: work\n"), "field `tags`: must be a list"},
      {note("title: a\nstart: 2024-05-01\ntags:\n"), "field `tags`: must be a list"},
      {note("title: a\nstart: 2024-05-01\ntags: []\n"), "ok"},
      {note("title: a\nstart: 2024-05-01\ntags:\n  - work\n  - home\n"), "ok"},
      {note("title: a\nstart: 2024-05-01\nreminders: [15, 60]\n"), "ok"},
      {note("title: a\nstart: 2024-05-01\nreminders: [15.0, 1e3]\n"), "ok"},
      {note("title: a\nstart: 2024-05-01\nreminders: [1.5]\n"), "field `reminders`: each item must be whole minutes, 0 or more"},
      {note("title: a\nstart: 2024-05-01\nreminders: [-5]\n"), "field `reminders`: each item must be whole minutes, 0 or more"},
      {note("title: a\nstart: 2024-05-01\nreminders: ['15']\n"), "field `reminders`: each item must be whole minutes, 0 or more"},
      {note("title: a\nstart: 2024-05-01\nreminders: [4294967296]\n"), "field `reminders`: each item must be whole minutes, 0 or more"},
      {note("title: a\nstart: 2024-05-01\nreminders: 15\n"), "field `reminders`: must be a list"},
      {note("title: a\nstart: 2024-05-01\npriority: High\n"), "field `priority`: must be low, medium or high"},
      {note("title: a\nstart: 2024-05-01\nstatus: cancelled\n"), "ok"},
      {note("title: a\nstart: 2024-05-01\nstatus: done\n"), "field `status`: must be confirmed, tentative or cancelled"},
      {note("title: a\nstart: 2024-05-01\nend: 2024-04-01\n"), "ok"},
      {note("title: a\nstart: 2024-05-01\nexceptions: [x, [y]]\n"), "field `exceptions`: must be text"},
      {note("title: a\nstart: 2024-05-01\nexceptions: [x, 2024-05-02]\n"), "field `exceptions`: invalid time: x"},
      {note("title: " + std::string(4097, 'a') + "\nstart: 2024-05-01\n"), "field `title`: 4097 bytes, the most allowed is 4096"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.message) << c.text;
}

TEST(EventNote, SizeLimitIsCheckedFirst) {
  std::string body = note("title: a\nstart: 2024-05-01\n");
  std::string exact = body + std::string(file::kMaxNoteBytes - body.size(), 'x');
  EXPECT_EQ(read_error(exact), "ok");
  EXPECT_EQ(read_error(exact + "x"), "event file is 1048577 bytes, the most allowed is 1048576");
}

TEST(EventNote, ListLimits) {
  std::string list = "[";
  for (int i = 0; i < 1001; ++i) list += (i ? ", " : "") + std::string("2024-05-01");
  list += "]";
  EXPECT_EQ(read_error(note("title: a\nstart: 2024-05-01\nexceptions: " + list + "\n")),
            "field `exceptions`: 1001 items, the most allowed is 1000");
  Event e;
  e.title = "a";
  e.exceptions.assign(1001, T("2024-05-01"));
  EXPECT_EQ(file::write_event(std::nullopt, e).error().message(),
            "field `exceptions`: 1001 items, the most allowed is 1000");
}

TEST(EventNote, ReadsEveryKey) {
  auto e = file::parse_event(note(
      "title: Standup\nstart: 2024-05-01T09:30\nend: 2024-05-01T09:45\ntz: Europe/Paris\nrepeat: weekly\n"
      "exceptions: [2024-05-08, 2024-05-15T10:00]\ncalendar: work\nreminders: [15]\ntags:\n  - team\n"
      "priority: high\nstatus: tentative\nlink: 'https://x.invalid/a'\nnote: Meetings/a.md\ntitle: second\nother: 1\n"));
  ASSERT_TRUE(e) << e.error().message();
  EXPECT_EQ(e->title, "Standup");
  EXPECT_EQ(e->end, T("2024-05-01T09:45"));
  EXPECT_EQ(e->tz, "Europe/Paris");
  EXPECT_EQ(e->repeat, "weekly");
  EXPECT_EQ(e->exceptions, (std::vector{T("2024-05-08"), T("2024-05-15T10:00")}));
  EXPECT_EQ(e->reminders, (std::vector<model::Reminder>{{15}}));
  EXPECT_EQ(e->tags, (std::vector<std::string>{"team"}));
  EXPECT_EQ(e->priority, model::Priority::High);
  EXPECT_EQ(e->status, model::Status::Tentative);
  EXPECT_EQ(e->link, "https://x.invalid/a");
  EXPECT_EQ(e->note, "Meetings/a.md");
}

TEST(EventNote, WritesANewNoteInFieldOrder) {
  Event e;
  e.title = "Lunch";
  e.start = T("2024-05-01T12:30");
  EXPECT_EQ(*file::write_event(std::nullopt, e), "---\ntitle: Lunch\nstart: 2024-05-01T12:30\n---\n");
  e.exceptions = {T("2024-05-08"), T("2024-05-15T10:00")};
  e.reminders = {{10}, {0}};
  e.tags = {"a,b", "c"};
  e.status = model::Status::Cancelled;
  EXPECT_EQ(*file::write_event(std::nullopt, e),
            "---\ntitle: Lunch\nstart: 2024-05-01T12:30\nexceptions: [2024-05-08, 2024-05-15T10:00]\n"
            "reminders: [10, 0]\ntags: ['a,b', c]\nstatus: cancelled\n---\n");
}

TEST(EventNote, EditsInPlaceKeepingEveryOtherByte) {
  const std::string before =
      "---\r\naliases: [x]\r\ntz: UTC\r\ntitle: Old\r\n# comment\r\nstart: 2024-05-01\r\n---\r\nbody ---\r\n";
  Event e;
  e.title = "New";
  e.start = T("2024-05-02T10:00");
  e.calendar = "home";
  EXPECT_EQ(*file::write_event(before, e),
            "---\r\naliases: [x]\r\ntitle: New\r\n# comment\r\nstart: 2024-05-02T10:00\r\ncalendar: home\r\n---\r\n"
            "body ---\r\n");
  EXPECT_EQ(*file::write_event("just text\n", e),
            "---\ntitle: New\nstart: 2024-05-02T10:00\ncalendar: home\n---\njust text\n");
}

TEST(EventNote, WritingChecks) {
  struct Case {
    void (*change)(Event&);
    const char* message;
  } cases[] = {
      {[](Event& e) { e.title = " \t"; }, "field `title`: must not be empty"},
      {[](Event& e) { e.title = std::string(4097, 'a'); }, "field `title`: 4097 bytes, the most allowed is 4096"},
      {[](Event& e) { e.note = std::string(4097, 'a'); }, "field `note`: 4097 bytes, the most allowed is 4096"},
      {[](Event& e) { e.tags = {"a", std::string(5000, 'b')}; }, "field `tags`: 5000 bytes, the most allowed is 4096"},
      {[](Event& e) { e.reminders.assign(1001, {1}); }, "field `reminders`: 1001 items, the most allowed is 1000"},
      {[](Event& e) { e.end = T("2024-05-01"); }, "field `end`: is before `start`"},
      {[](Event& e) {
         e.tags.assign(1000, std::string(4000, 'a') + ",");
       },
       "a frontmatter value must be a single line of at most 1 MiB bytes, found 4005000"},
  };
  for (const auto& c : cases) {
    Event e;
    e.title = "a";
    e.start = T("2024-05-01T10:00");
    c.change(e);
    auto r = file::write_event(std::nullopt, e);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().message(), c.message);
  }
  Event same;
  same.title = "a";
  same.start = T("2024-05-01T10:00");
  same.end = same.start;
  EXPECT_TRUE(file::write_event(std::nullopt, same));
}

TEST(EventNote, TextsRoundTrip) {
  for (std::string title : {"  lead", "Re: budget", "2024", "true", "a\nb", "it's", "#x", "- y", "x #y", "\"q\"", "[x]"}) {
    Event e;
    e.title = title;
    e.start = T("2024-05-01");
    e.tags = {"a,b", "[c]", "it's", "d e"};
    e.link = title;
    auto text = file::write_event(std::nullopt, e);
    ASSERT_TRUE(text) << title;
    auto back = file::parse_event(*text);
    ASSERT_TRUE(back) << *text << back.error().message();
    EXPECT_EQ(*back, e) << *text;
  }
}

}  // namespace
}  // namespace calendar
