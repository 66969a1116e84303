/*
 * Checks how a query filters, sorts and groups calendar items, and how items and queries pass to
 * and from JSON. Most tests build items from a compact Spec, run a Query over them and compare one
 * line of text showing groups, labels and item order. The later tests compare two ways of writing
 * an item, pin the exact messages for malformed queries, and send a query through JSON and back.
 * Each test builds its own items, so nothing is shared between them.
 */
#include "calendar/query.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace calendar {
namespace {

using item::Item;
using query::GroupKey;
using query::Query;
using query::SortKey;
using testing::T;

// The member order matters, because the tests fill this by position. Defaults let a case stop at
// the last field it needs, with "" or {} holding the place of those skipped.
struct Spec {
  const char* id;
  const char* start;
  const char* end = "";
  std::optional<model::Priority> priority = {};
  std::vector<std::string> tags = {};
  std::optional<std::string> calendar = {};
  std::optional<std::string> note = {};
  std::optional<model::Status> status = {};
};

Item make(const Spec& s) {
  item::ItemText text;
  text.id = s.id;
  // The title equals the id, so the ids printed by run also show how titles were ordered.
  text.title = s.id;
  text.tags = s.tags;
  text.calendar = s.calendar;
  text.note = s.note;
  auto it = item::make_item(std::move(text), item::Kind::Event, T(s.start));
  // An empty end text leaves the item without an end, so T is not asked to read "".
  if (*s.end) it.end = T(s.end);
  it.priority = s.priority;
  it.status = s.status;
  return it;
}

// "label: a b | label: c"
std::string run(const std::vector<Item>& items, const Query& q, unsigned week_start = 0) {
  std::string out;
  for (const auto& g : query::run_query(items, q, week_start)) {
    // Even a group without a label writes a colon, so the text is empty here just for the first
    // group. An ungrouped result therefore begins with ": ".
    if (!out.empty()) out += " | ";
    out += g.label + ":";
    for (const auto& it : g.items) out += " " + it.id();
  }
  return out;
}

Query sorted(SortKey k, bool desc = false, GroupKey g = GroupKey::None) {
  Query q;
  q.sort = k;
  q.descending = desc;
  q.group = g;
  return q;
}

TEST(Query, DefaultKeepsEverythingInOneGroupByStart) {
  std::vector<Item> items{make({"b", "2024-05-02"}), make({"a", "2024-05-01T10:00"}), make({"c", "2024-05-01"})};
  // The bare date of c sorts before 10:00 on the same day.
  EXPECT_EQ(run(items, Query{}), ": c a b");
  Query none;
  none.filter.kinds = {item::Kind::Task};
  for (auto g : {GroupKey::None, GroupKey::Day, GroupKey::Tag}) {
    none.group = g;
    // When no item passes the filter there are no groups at all, not one empty group, whatever the
    // grouping.
    EXPECT_EQ(run(items, none), "");
  }
}

TEST(Query, FilterFields) {
  using model::Priority;
  using model::Status;
  std::vector<Item> items{
      make({"none", "2024-05-01"}),
      make({"low", "2024-05-01", "", Priority::Low, {"Work"}, "work"}),
      make({"tent", "2024-05-01", "", {}, {"#work"}, "Work", {}, Status::Tentative}),
      make({"span", "2024-05-01T10:00", "2024-05-03T09:00", {}, {"WÖRK"}}),
  };
  // Runs a fresh query with one filter field set by the callback, so each expectation below tests
  // that field alone.
  auto kept = [&](auto set) {
    Query q;
    set(q.filter);
    return run(items, q);
  };
  // An item without a status passes as confirmed. Items with the same start, such as low and none,
  // fall back to id order.
  EXPECT_EQ(kept([](query::Filter& f) { f.statuses = {Status::Confirmed}; }), ": low none span");
  EXPECT_EQ(kept([](query::Filter& f) { f.priorities = {Priority::Low}; }), ": low");
  // Calendar names must match exactly, so "work" on the item called low is not found.
  EXPECT_EQ(kept([](query::Filter& f) { f.calendars = {"Work"}; }), ": tent");
  // Tags match without regard to case, so "Work" is found, but "#work" keeps its sign and is a
  // different tag.
  EXPECT_EQ(kept([](query::Filter& f) { f.tags = {"work"}; }), ": low");
  // Case folding covers just ASCII letters: Ö and ö stay different.
  EXPECT_EQ(kept([](query::Filter& f) { f.tags = {"wörk"}; }), "");
  // Bounds work on whole days: span ends at 09:00 on May 3 and still passes a from of 18:00 that
  // day.
  EXPECT_EQ(kept([](query::Filter& f) { f.from = T("2024-05-03T18:00"); }), ": span");
  EXPECT_EQ(kept([](query::Filter& f) { f.to = T("2024-04-30T23:59"); }), "");
  EXPECT_EQ(kept([](query::Filter& f) { f.has_reminder = true; }), "");
}

TEST(Query, Orders) {
  using model::Priority;
  std::vector<Item> items{
      make({"Banana", "2024-05-02", "", Priority::Medium, {}, {}, "b.md"}),
      make({"apple", "2024-05-03", "", Priority::High}),
      make({"lunch", "2024-05-01", "", Priority::Low, {}, {}, "a.md"}),
      make({"Lunch", "2024-05-01"}),
  };
  // High priority comes first, and the item without a priority comes last. Reversing the order
  // below swaps the others but leaves that one at the end.
  EXPECT_EQ(run(items, sorted(SortKey::Priority)), ": apple Banana lunch Lunch");
  EXPECT_EQ(run(items, sorted(SortKey::Priority, true)), ": lunch Banana apple Lunch");
  // Titles compare without case, so apple precedes Banana. Lunch and lunch then tie and are
  // settled by their exact ids, capital first.
  EXPECT_EQ(run(items, sorted(SortKey::Title)), ": apple Banana Lunch lunch");
  // Items without a note go last, ordered among themselves by start: Lunch on May 1, then apple on
  // May 3. Descending order changes neither rule.
  EXPECT_EQ(run(items, sorted(SortKey::LinkedNote)), ": lunch Banana Lunch apple");
  EXPECT_EQ(run(items, sorted(SortKey::LinkedNote, true)), ": Banana lunch Lunch apple");
  // Descending order reverses the dates but not the tie-break, so Lunch still precedes lunch.
  EXPECT_EQ(run(items, sorted(SortKey::Date, true)), ": apple Banana Lunch lunch");
  // No item has a creation time here, so the order falls back to start and then id.
  EXPECT_EQ(run(items, sorted(SortKey::Created)), ": Lunch lunch Banana apple");
}

TEST(Query, Groups) {
  std::vector<Item> items{
      make({"sun", "2024-03-10T09:00", "", {}, {"Work", "a"}, "x"}),
      make({"mon", "2024-03-11", "", {}, {"work"}}),
      make({"sat", "2024-03-09", "", {}, {}, ""}),
  };
  EXPECT_EQ(run(items, sorted(SortKey::Date, true, GroupKey::Day)),
            "2024-03-11: mon | 2024-03-10: sun | 2024-03-09: sat");
  // Groups appear in the order their first item has after sorting, not by label: by title mon
  // leads, so March 11 comes first.
  EXPECT_EQ(run(items, sorted(SortKey::Title, false, GroupKey::Day)),
            "2024-03-11: mon | 2024-03-09: sat | 2024-03-10: sun");
  // The last argument picks the first weekday, 1 for Monday and 0 for Sunday. March 10 is a
  // Sunday, so it closes the week of March 4 in one case and opens its own in the other.
  EXPECT_EQ(run(items, sorted(SortKey::Date, false, GroupKey::Week), 1), "2024-03-04: sat sun | 2024-03-11: mon");
  EXPECT_EQ(run(items, sorted(SortKey::Date, false, GroupKey::Week), 0), "2024-03-03: sat | 2024-03-10: sun mon");
  // An empty calendar name and a missing one share the group with the empty label.
  EXPECT_EQ(run(items, sorted(SortKey::Date, false, GroupKey::Calendar)), ": sat mon | x: sun");
  // An item appears once under each of its tags, so sun is listed twice. Labels keep their case
  // here, so Work and work are separate groups, unlike in the tag filter.
  EXPECT_EQ(run(items, sorted(SortKey::Date, false, GroupKey::Tag)), ": sat | Work: sun | a: sun | work: mon");
}

TEST(Query, ItemJsonLeavesOutWhatIsAbsent) {
  // Optional fields without a value are dropped, while the three flags are written even when
  // false.
  auto it = make({"a", "2024-05-01"});
  EXPECT_EQ(*json::write_compact(item::to_json(it)),
            R"({"done":false,"has_reminder":false,"id":"a","kind":"event","repeats":false,"start":"2024-05-01","title":"a"})");
}

// The item's text written straight is the text of its value, whatever it
// holds; a text that is not UTF-8 is refused as the value writer refuses it.
TEST(Query, ItemTextIsTheTextOfItsValue) {
  // Quotes, a backslash, a newline and a control character are spread over the fields so that the
  // direct writer has to escape each of them.
  auto full = make({"Calendar/a \"b\".md", "2024-05-01T09:30", "2024-05-02T10:00", model::Priority::High,
                    {"work", "t\\ab"}, "Home\ncal", "Notes/n.md", model::Status::Cancelled});
  {
    auto text = std::make_shared<item::ItemText>(*full.text);
    text->reminders = {0, 15, 10080};
    text->tz = "Europe/Paris";
    text->source = "feed \x01";
    full.text = text;
  }
  full.has_reminder = true;
  full.done = true;
  full.repeats = true;
  full.created = T("2023-01-02");
  auto task = make({"Notes/x.md:3", "2024-05-01"});
  task.kind = item::Kind::Task;
  for (const auto& it : {make({"a", "2024-05-01"}), full, task}) {
    // Starting from "[" shows that append_json adds to the text it is given and does not replace
    // it.
    std::string out = "[";
    ASSERT_TRUE(item::append_json(it, out));
    EXPECT_EQ(out, "[" + *json::write_compact(item::to_json(it)));
  }
  // The byte C3 opens a two-byte UTF-8 character, and nothing follows it.
  auto bad = make({"bad \xC3", "2024-05-01"});
  std::string out;
  EXPECT_FALSE(item::append_json(bad, out));
}

// The parsed value is used without a check, so each case must be well-formed JSON; mistakes belong
// in its meaning, not its syntax.
std::string read_query(std::string_view text) {
  auto q = query::from_json(*json::parse(text, 16));
  return q ? "ok" : q.error().text();
}

TEST(Query, ReadingMessages) {
  // The cases fix several reading rules. Unknown fields are ignored, a query may also be an array
  // of its fields in order, and null stands for an absent has_reminder but not for an absent list.
  // In the last case both fields are bad, and the message is about descending although sort is
  // written first.
  struct Case {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({})", "ok"},
      {R"({"sort":"title","group":{"day":null},"descending":true,"x":1})", "ok"},
      {R"({"filter":{"kinds":["event"],"from":"2024-05-01","has_reminder":null,"y":2}})", "ok"},
      {R"([{"calendars":["a"]},"date",false,"tag"])", "ok"},
      {R"({"sort":"when"})",
       "unknown variant `when`, expected one of `date`, `priority`, `title`, `linked_note`, `created`"},
      {R"({"descending":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"filter":{"kinds":["note"]}})", "unknown variant `note`, expected `event` or `task`"},
      {R"({"filter":{"tags":null}})", "invalid type: null, expected a sequence"},
      {R"({"filter":{"tags":[1]}})", "invalid type: integer `1`, expected a string"},
      {R"({"filter":{"from":"soon"}})", "invalid time: soon"},
      {R"({"filter":{"statuses":["done"]}})",
       "unknown variant `done`, expected one of `confirmed`, `tentative`, `cancelled`"},
      {R"({"group":{"day":null,"week":null}})", "invalid value: map, expected map with a single key"},
      {R"({"group":5})", "invalid type: integer `5`, expected string or map"},
      {R"([{},"date",false,"none",1])", "invalid length 5, expected fewer elements in array"},
      {R"(5)", "invalid type: integer `5`, expected struct Query"},
      {R"({"filter":5})", "invalid type: integer `5`, expected struct Filter"},
      {R"({"sort":"when","descending":"x"})", "invalid type: string \"x\", expected a boolean"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_query(c.json), c.message) << c.json;
  auto dup = query::from_json_text(R"({"sort":"date","sort":"title"})");
  ASSERT_FALSE(dup);
  // Just the start of the message is compared, because the rest depends on the exact position in
  // the text.
  EXPECT_TRUE(dup.error().text().starts_with("duplicate field `sort` at line 1")) << dup.error().text();
}

TEST(Query, WrittenQueryReadsBack) {
  Query q = sorted(SortKey::LinkedNote, true, GroupKey::Tag);
  q.filter.kinds = {item::Kind::Task};
  q.filter.statuses = {model::Status::Cancelled};
  q.filter.from = T("2024-05-01T10:00");
  // An explicit false must survive the trip and not turn into an unset filter, which the
  // comparison of the whole query would reveal.
  q.filter.has_reminder = false;
  EXPECT_EQ(*query::from_json(query::to_json(q)), q);
}

}  // namespace
}  // namespace calendar
