/*
 * Drives the saved calendar filter commands against a temporary vault and checks both the replies
 * and the bytes of the JSON file they are kept in. Saving and deleting rewrite that file and
 * report the resulting count, and listing reads the filters back. The tests fix the limits on
 * names and on the number of filters, and the rule that a file which cannot be read is left as it
 * is. A test that needs its own file contents writes them before it opens the session.
 */
#include <gtest/gtest.h>

#include <string>

#include "folders_fixture.hpp"

namespace {

using vt_test::VaultTest;
using J = json::Value;

class CalendarFilters : public VaultTest {
 protected:
  static constexpr std::string_view kFile = ".vellumtide/calendar-filters.json";
};

TEST_F(CalendarFilters, SaveListDelete) {
  open();
  EXPECT_EQ(ok("calendar.filters", J::object()), (J{{"filters", J::array()}}));
  // The error quotes the name as it was passed, trailing space included, although a delete does
  // trim the name before it looks for a match.
  EXPECT_EQ(fails("calendar.filter_delete", {{"name", "Foo "}}).message, "no saved filter named `Foo `");
  EXPECT_EQ(ok("calendar.filter_save", {{"name", "  Work  "}, {"query", {{"sort", "title"}, {"filter", {{"tags", {"w"}}}}}}}),
            (J{{"saved", "Work"}, {"count", 1}}));
  // The stored query has its defaults filled in and a fixed key order, so `filter` comes before
  // `sort` although the call gave them the other way round.
  EXPECT_EQ(read(kFile),
            "[\n  {\n    \"name\": \"Work\",\n    \"query\": {\n      \"filter\": {\n        \"calendars\": [],\n"
            "        \"kinds\": [],\n        \"statuses\": [],\n        \"priorities\": [],\n        \"tags\": [\n"
            "          \"w\"\n        ],\n        \"from\": null,\n        \"to\": null,\n        \"has_reminder\": null\n"
            "      },\n      \"sort\": \"title\",\n      \"descending\": false,\n      \"group\": \"none\"\n    }\n  }\n]");
  ok("calendar.filter_save", {{"name", "Home"}, {"query", J::object()}});
  // Saving under an existing name replaces that entry in place: the count stays 2 and Work keeps
  // index 0.
  EXPECT_EQ(ok("calendar.filter_save", {{"name", "Work"}, {"query", {{"group", "day"}}}})["count"], 2);
  J listed = ok("calendar.filters", J::object());
  EXPECT_EQ(listed["filters"][0]["name"], "Work");
  EXPECT_EQ(listed["filters"][0]["query"]["group"], "day");
  EXPECT_EQ(listed["filters"][1]["query"]["filter"]["from"], nullptr);
  EXPECT_EQ(ok("calendar.filter_delete", {{"name", " Work "}}), (J{{"deleted", "Work"}, {"count", 1}}));
  ok("calendar.filter_delete", {{"name", "Home"}});
  EXPECT_EQ(read(kFile), "[]");
}

TEST_F(CalendarFilters, Refusals) {
  open();
  std::string wide;
  // Each "é" takes two bytes in UTF-8, so this name is 160 bytes long but 80 characters, which
  // shows that the limit counts characters.
  for (int i = 0; i < 80; ++i) wide += "é";
  EXPECT_EQ(ok("calendar.filter_save", {{"name", wide}, {"query", J::object()}})["count"], 1);
  // One name has 81 characters; the other is blank and has nothing left once trimmed.
  for (J name : {J(wide + "é"), J(" \t ")})
    EXPECT_EQ(fails("calendar.filter_save", {{"name", name}, {"query", J::object()}}).message,
              "the name must be 1 to 80 characters");
  EXPECT_EQ(fails("calendar.filter_save", {{"name", "x"}, {"query", {{"sort", 1}}}}).message,
            "bad query: invalid type: integer `1`, expected string or map");
  // The wide name already fills one place, so f1 to f99 bring the total to exactly 100.
  for (int i = 1; i < 100; ++i) ok("calendar.filter_save", {{"name", "f" + std::to_string(i)}, {"query", J::object()}});
  const std::string before = read(kFile);
  EXPECT_EQ(fails("calendar.filter_save", {{"name", "new"}, {"query", J::object()}}).message, "at most 100 saved filters");
  EXPECT_EQ(read(kFile), before);
  // Replacing a filter adds no entry, so it still works when the list is full.
  EXPECT_EQ(ok("calendar.filter_save", {{"name", "f7"}, {"query", {{"group", "tag"}}}})["count"], 100);
}

TEST_F(CalendarFilters, AFileThatDoesNotReadIsListedEmptyAndNeverReplaced) {
  // The cases are an object in place of the list, an entry without a query, text that is not JSON,
  // and 262145 spaces, one byte more than 256 KiB.
  for (const std::string& bad : std::vector<std::string>{"{}", "[{\"name\":\"a\"}]", "not json", std::string(262145, ' ')}) {
    write(kFile, bad);
    open();
    EXPECT_EQ(ok("calendar.filters", J::object()), (J{{"filters", J::array()}}));
    auto e = fails("calendar.filter_save", {{"name", "x"}, {"query", J::object()}});
    EXPECT_EQ(e.code, "vault_error");
    EXPECT_NE(e.message.find("calendar-filters.json"), std::string::npos);
    EXPECT_EQ(fails("calendar.filter_delete", {{"name", "x"}}).code, "vault_error");
    EXPECT_EQ(read(kFile), bad);
  }
  // Unknown keys are tolerated and duplicate names are both listed; one delete then removes both,
  // which leaves a count of 0.
  write(kFile, R"([{"name":"Work","query":{},"extra":1},{"name":"Work","query":{}}])");
  open();
  EXPECT_EQ(ok("calendar.filters", J::object())["filters"].size(), 2u);
  EXPECT_EQ(ok("calendar.filter_delete", {{"name", "Work"}})["count"], 0);
}

TEST_F(CalendarFilters, ReadOnlySessionsOnlyList) {
  open_read_only();
  EXPECT_EQ(ok("calendar.filters", J::object())["filters"], J::array());
  auto r = run("calendar.filter_save", {{"name", "x"}, {"query", J::object()}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "disabled");
  EXPECT_FALSE(run("calendar.reminders_tick", J::object()));
  EXPECT_TRUE(run("calendar.reminders", J::object()));
}

}  // namespace
