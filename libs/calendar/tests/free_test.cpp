/*
 * Checks four calculations over lists of calendar items: free slots in a day, conflicting pairs,
 * per-day counts for a year, and the review of a week. Items are built from short date texts by
 * the support helpers, then adjusted on copies for status, kind or note. Conflict pairs and
 * reviewed items are flattened into strings, so one comparison covers content and order together.
 * Times within a day are minutes from midnight, so 540 stands for 09:00. The tests share no state
 * and can run in any order.
 */
#include "calendar/free.hpp"

#include <numeric>

#include <gtest/gtest.h>

#include "calendar/review.hpp"
#include "support.hpp"

namespace calendar {
namespace {

using free::Slot;
using item::Item;
using testing::D;
using testing::event;
using testing::T;
using Slots = std::vector<Slot>;

// Takes the item by value, so the caller's item stays as it was and the changed copy can go
// straight into a list.
Item with_status(Item it, model::Status s) {
  it.status = s;
  return it;
}

TEST(FreeSlots, Windows) {
  const auto day = D("2024-05-01");
  EXPECT_EQ(free::free_slots({}, day, 480, 1020, 30), (Slots{{480, 1020}}));
  // A window starting at 1440, the end of the day, yields nothing, and the 1000 to 2000 window
  // below is cut to 1440. An empty window gives no zero-length slot even when the minimum is 0.
  EXPECT_EQ(free::free_slots({}, day, 1440, 1500, 0), Slots{});
  EXPECT_EQ(free::free_slots({}, day, 600, 600, 0), Slots{});
  EXPECT_EQ(free::free_slots({}, day, 1000, 2000, 0), (Slots{{1000, 1440}}));
  // The minimum length is inclusive: 480 to 510 is exactly 30 minutes and is kept, while 480 to
  // 509 is 29 and is dropped.
  EXPECT_EQ(free::free_slots({}, day, 480, 510, 30), (Slots{{480, 510}}));
  EXPECT_EQ(free::free_slots({}, day, 480, 509, 30), Slots{});
}

TEST(FreeSlots, BusyTime) {
  const auto day = D("2024-05-01");
  std::vector<Item> items{event("a", "2024-05-01T09:00", "2024-05-01T11:00"),
                          event("b", "2024-05-01T10:00", "2024-05-01T10:30")};
  // The shorter item b ends at 10:30 inside a. The busy stretch must still run to 11:00, minute
  // 660, so an item that ends earlier may not pull it back.
  EXPECT_EQ(free::free_slots(items, day, 480, 720, 30), (Slots{{480, 540}, {660, 720}}));
  items = {event("a", "2024-05-01T09:00", "2024-05-01T10:00"), event("b", "2024-05-01T10:00", "2024-05-01T11:00")};
  // Back-to-back items leave no empty slot at minute 600, although the minimum is 0.
  EXPECT_EQ(free::free_slots(items, day, 540, 660, 0), Slots{});
  items = {event("night", "2024-04-30T23:00", "2024-05-01T01:00"), event("late", "2024-05-01T22:00", "2024-05-02T02:00")};
  // Items crossing midnight block just their part of this day: up to 01:00, minute 60, and from
  // 22:00, minute 1320.
  EXPECT_EQ(free::free_slots(items, day, 0, 1440, 0), (Slots{{60, 1320}}));
  items = {with_status(event("c", "2024-05-01T09:00", "2024-05-01T17:00"), model::Status::Cancelled),
           event("allday", "2024-05-01", "2024-05-01"), event("open", "2024-05-01T09:00"),
           event("dateend", "2024-05-01T09:00", "2024-05-02"),
           with_status(event("t", "2024-05-01T12:00", "2024-05-01T13:00"), model::Status::Tentative)};
  // The tentative item alone takes time, 720 to 780. Cancelled items, all-day items, items without
  // an end and items whose end is a bare date leave the day free.
  EXPECT_EQ(free::free_slots(items, day, 480, 1020, 0), (Slots{{480, 720}, {780, 1020}}));
  items = {event("early", "2024-05-01T07:00", "2024-05-01T09:00"), event("after", "2024-05-01T19:00", "2024-05-01T20:00")};
  EXPECT_EQ(free::free_slots(items, day, 480, 1020, 0), (Slots{{540, 1020}}));
}

// Writes each pair as two item indexes followed by a space, so "0-1 " means the first two items
// clash. The word truncated comes last when the result was cut short.
std::string pairs(const free::Conflicts& c) {
  std::string out;
  for (auto [a, b] : c.pairs) out += std::to_string(a) + "-" + std::to_string(b) + " ";
  return out + (c.truncated ? "truncated" : "");
}

TEST(Conflicts, Overlaps) {
  // Ranges are half open: one item ending at 10:00 does not clash with another starting at 10:00.
  EXPECT_EQ(pairs(free::conflicts({event("a", "2024-05-01T09:00", "2024-05-01T10:00"),
                                   event("b", "2024-05-01T10:00", "2024-05-01T11:00")})),
            "");
  EXPECT_EQ(pairs(free::conflicts({event("a", "2024-05-01T09:00", "2024-05-01T10:00"),
                                   event("b", "2024-05-01T09:00", "2024-05-01T09:30")})),
            "0-1 ");
  // Pairs carry positions in the input list and come sorted by them, not by start time. The
  // zero-length item at index 1 lies inside the other three and still clashes with none.
  EXPECT_EQ(pairs(free::conflicts({event("c", "2024-05-01T09:30", "2024-05-01T12:00"),
                                   event("zero", "2024-05-01T09:40", "2024-05-01T09:40"),
                                   event("a", "2024-05-01T09:00", "2024-05-01T11:00"),
                                   event("b", "2024-05-01T09:15", "2024-05-01T10:00")})),
            "0-2 0-3 2-3 ");
  std::vector<Item> items(5000, event("pad", "2024-05-01"));
  items.push_back(event("x", "2024-05-01T09:00", "2024-05-01T10:00"));
  items.push_back(event("y", "2024-05-01T09:00", "2024-05-01T10:00"));
  // Here x and y cover the same hour but sit at indexes 5000 and 5001, behind the all-day items.
  // Their pair is expected to be absent, with the truncated flag unset.
  EXPECT_EQ(pairs(free::conflicts(items)), "");
}

TEST(Conflicts, StopsAtTenThousandPairs) {
  // 200 mutually overlapping items make 19900 pairs.
  std::vector<Item> items(200, event("x", "2024-05-01T09:00", "2024-05-01T10:00"));
  auto c = free::conflicts(items);
  EXPECT_EQ(c.pairs.size(), free::kMaxConflictPairs);
  EXPECT_TRUE(c.truncated);
  // The pairs must be in order even when the list was cut off at the limit.
  EXPECT_TRUE(std::is_sorted(c.pairs.begin(), c.pairs.end()));
  // 141 items make 141 * 140 / 2 = 9870 pairs, the most that fit under ten thousand, since 142
  // would make 10011.
  items.resize(141);  // 9870 pairs
  c = free::conflicts(items);
  EXPECT_EQ(c.pairs.size(), 9870u);
  EXPECT_FALSE(c.truncated);
}

TEST(YearCounts, Days) {
  EXPECT_EQ(free::year_counts({}, 2024).size(), 366u);
  EXPECT_EQ(free::year_counts({}, 2023).size(), 365u);
  // A year past 9999 gives an empty list, not a list of zeros.
  EXPECT_TRUE(free::year_counts({}, 10000).empty());
  auto task = event("t", "2024-03-01");
  task.kind = item::Kind::Task;
  task.done = true;
  auto counts = free::year_counts({event("a", "2023-12-30", "2024-01-02T00:00"), task,
                                   with_status(event("c", "2024-12-31", "2025-01-05"), model::Status::Cancelled),
                                   event("backwards", "2024-06-02", "2024-06-01")},
                                  2024);
  // Index 0 is January 1. The first event began in 2023, so just its 2024 days count, and its end
  // at midnight on January 2 still counts that day.
  EXPECT_EQ(counts[0], 1u);
  EXPECT_EQ(counts[1], 1u);
  EXPECT_EQ(counts[2], 0u);
  // March 1 of a leap year is index 31 + 29 = 60; a finished task counts too.
  EXPECT_EQ(counts[60], 1u);
  // Cancelled items are counted here, unlike in the free slots, and days after December 31 are cut
  // off.
  EXPECT_EQ(counts[365], 1u);
  // The total of 2 + 1 + 1 proves that the item ending before it starts adds nothing.
  EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), 0u), 4u);
}

std::string ids(const std::vector<Item>& items) {
  std::string out;
  for (const auto& it : items) out += it.id() + " ";
  return out;
}

TEST(WeekReview, SumsTheWeek) {
  auto r = review::week_review({}, D("2024-05-06"));
  EXPECT_EQ(r.week_start, "2024-05-06");
  EXPECT_EQ(r.event_minutes, 0u);
  EXPECT_TRUE(r.events.empty() && r.notes.empty());

  auto task = [](const char* id, const char* start, bool done) {
    auto it = event(id, start);
    it.kind = item::Kind::Task;
    it.done = done;
    return it;
  };
  // The text sits behind a shared pointer, so the note is set on a fresh copy and other items
  // holding the same text are not changed.
  auto noted = [](Item it, const char* note) {
    auto text = std::make_shared<item::ItemText>(*it.text);
    text->note = note;
    it.text = text;
    return it;
  };
  std::vector<Item> items{
      noted(event("late", "2024-05-07T10:00", "2024-05-07T11:00"), "n1"),
      event("night", "2024-05-05T22:00", "2024-05-06T02:00"),
      event("long", "2024-05-01T00:00", "2024-05-15T00:00"),
      event("back", "2024-05-08T10:00", "2024-05-08T09:00"),
      event("allday", "2024-05-08"),
      noted(with_status(event("gone", "2024-05-08T10:00", "2024-05-08T12:00"), model::Status::Cancelled), "n2"),
      with_status(event("maybe", "2024-05-09T10:00", "2024-05-09T10:30"), model::Status::Tentative),
      noted(task("open", "2024-05-06", false), "n1"),
      noted(task("done", "2024-05-07", true), "n3"),
      event("first-day-end", "2024-05-01", "2024-05-06"),
      event("after", "2024-05-13"),
  };
  r = review::week_review(items, D("2024-05-06"));
  // Events come by start, a bare date ahead of a time on the same day. An end date of May 6 still
  // reaches into the week, and the cancelled event is left out.
  EXPECT_EQ(ids(r.events), "first-day-end long night late allday back maybe ");
  EXPECT_EQ(ids(r.tasks_open), "open ");
  EXPECT_EQ(ids(r.tasks_done), "done ");
  // Lengths count in full, not clipped to the week: 14 days for long, 240 minutes for night, 60
  // for late and 30 for maybe. The backwards and date-only events add 0.
  EXPECT_EQ(r.event_minutes, 14u * 1440 + 240 + 60 + 30);
  // The repeated n1 is listed once, and the note of the cancelled event is missing.
  EXPECT_EQ(r.notes, (std::vector<std::string>{"n1", "n3"}));
}

}  // namespace
}  // namespace calendar
