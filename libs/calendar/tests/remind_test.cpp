/*
 * Checks how reminders become alerts and how those move through being shown, held by quiet hours,
 * missed, snoozed or dismissed. Alerts are computed afresh from the items on each call; what lasts
 * between calls is the ReminderState, which refers to them by a key of the form id|start|minutes.
 * Several tests therefore pass one state through a run of calls, and the order of those calls is
 * part of the case. Times are whole-minute stamps, so edges are tested to the minute.
 */
#include "calendar/remind.hpp"

#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support.hpp"

namespace calendar {
namespace {

using item::Item;
using remind::ReminderState;
using remind::Settings;
using testing::T;

// Reminders are minutes before the start. A start without a time of day makes an all-day item,
// despite the helper's name.
Item timed(const char* id, const char* start, std::vector<std::uint32_t> reminders) {
  item::ItemText text;
  text.id = id;
  text.title = id;
  text.reminders = std::move(reminders);
  return item::make_item(std::move(text), item::Kind::Event, T(start));
}

std::int64_t at(const char* t) { return time::minute_stamp(T(t)); }

// Keeps the order and any duplicates, so a comparison checks both; each key is followed by a
// space.
std::string keys(const std::vector<remind::Alert>& alerts) {
  std::string out;
  for (const auto& a : alerts) out += a.key + " ";
  return out;
}

TEST(Alerts, WhoHasThem) {
  auto task = timed("task", "2024-05-01T09:00", {5});
  task.kind = item::Kind::Task;
  auto cancelled = timed("gone", "2024-05-01T09:00", {5});
  cancelled.status = model::Status::Cancelled;
  Settings s{{30}, {}};
  // Own reminders replace the default of 30, which only the item without any receives. The doubled
  // 15 yields two alerts with the same key, and a comes before b although it was passed later.
  // All-day items, tasks and cancelled events yield none.
  auto alerts = remind::alerts_for({timed("b", "2024-05-01T09:30", {15, 15}), timed("a", "2024-05-01T09:30", {15}),
                                    timed("defaults", "2024-05-01T09:00", {}), timed("allday", "2024-05-01", {5}),
                                    task, cancelled},
                                   s);
  EXPECT_EQ(keys(alerts), "defaults|2024-05-01T09:00|30 a|2024-05-01T09:30|15 b|2024-05-01T09:30|15 b|2024-05-01T09:30|15 ");
  EXPECT_EQ(alerts[1].fire_at, at("2024-05-01T09:15"));
  EXPECT_TRUE(remind::alerts_for({timed("x", "2024-05-01T09:00", {})}, Settings{}).empty());
}

TEST(Quiet, Hours) {
  // 22:00 to 07:00, a range that runs over midnight. Its end is exclusive: minute 420 is no longer
  // quiet.
  Settings s{{}, remind::Quiet{1320, 420}};
  EXPECT_TRUE(remind::is_quiet(1380, s));
  EXPECT_TRUE(remind::is_quiet(60, s));
  EXPECT_FALSE(remind::is_quiet(420, s));
  // Stamps below zero work too: -60 is 23:00 on the day before.
  EXPECT_TRUE(remind::is_quiet(-60, s));
  // Equal ends mean no quiet hours, not a whole quiet day.
  EXPECT_FALSE(remind::is_quiet(1380, Settings{{}, remind::Quiet{540, 540}}));
  EXPECT_FALSE(remind::is_quiet(1380, Settings{}));
}

TEST(Tick, WindowAndState) {
  std::vector<Item> items{timed("a", "2024-05-01T10:00", {15}), timed("b", "2024-05-01T11:00", {0})};
  Settings s;
  ReminderState state;
  // A fresh state has no earlier moment to measure from, so the first tick only records the time;
  // the alert of 09:45 is not shown late.
  auto first = remind::tick(items, at("2024-05-01T10:50"), s, state);
  EXPECT_TRUE(first.show.empty());
  EXPECT_EQ(state.last_seen, at("2024-05-01T10:50"));
  // fire_at equal to last_seen does not ring; equal to now does.
  state.last_seen = at("2024-05-01T09:45");
  auto second = remind::tick(items, at("2024-05-01T11:00"), s, state);
  EXPECT_EQ(keys(second.show), "b|2024-05-01T11:00|0 ");
  // Going back rings nothing new and still moves last_seen.
  auto back = remind::tick(items, at("2024-05-01T09:00"), s, state);
  EXPECT_TRUE(back.show.empty());
  EXPECT_EQ(state.last_seen, at("2024-05-01T09:00"));
  // Already rung: never again.
  auto again = remind::tick(items, at("2024-05-01T12:00"), s, state);
  // The window from 09:00 to 12:00 covers both alerts. b has rung and stays silent; a was passed
  // over at the 09:45 edge and never rang, so it rings now.
  EXPECT_EQ(keys(again.show), "a|2024-05-01T10:00|15 ");
}

TEST(Tick, QuietAlertsAreMarkedRung) {
  std::vector<Item> items{timed("a", "2024-05-01T23:30", {0})};
  Settings s{{}, remind::Quiet{1320, 420}};
  ReminderState state;
  state.last_seen = at("2024-05-01T23:00");
  auto t = remind::tick(items, at("2024-05-01T23:30"), s, state);
  EXPECT_TRUE(t.show.empty());
  EXPECT_EQ(keys(t.quiet), "a|2024-05-01T23:30|0 ");
  // Moving last_seen back puts 23:30 inside the window again, and these settings have no quiet
  // hours, so only the record of the quiet tick can keep it silent.
  state.last_seen = at("2024-05-01T23:00");
  EXPECT_TRUE(remind::tick(items, at("2024-05-02T08:00"), Settings{}, state).show.empty());
}

TEST(Tick, CatchUpThenSnoozes) {
  std::vector<Item> items{timed("a", "2024-05-01T10:00", {0}), timed("b", "2024-05-01T12:00", {0})};
  Settings s;
  ReminderState state;
  // As with tick, the first call on a fresh state only sets the starting time.
  EXPECT_TRUE(remind::catch_up(items, at("2024-05-01T08:00"), s, state).empty());
  EXPECT_EQ(state.last_seen, at("2024-05-01T08:00"));
  // Wakes at 09:00, before the catch-up. The catch-up still lists b as missed and leaves the
  // snooze for the next tick to ring.
  remind::snooze(state, "b|2024-05-01T12:00|0", at("2024-05-01T08:00"), 60);
  auto missed = remind::catch_up(items, at("2024-05-01T13:00"), s, state);
  EXPECT_EQ(keys(missed), "a|2024-05-01T10:00|0 b|2024-05-01T12:00|0 ");
  EXPECT_TRUE(state.missed.contains("a|2024-05-01T10:00|0"));
  auto t = remind::tick(items, at("2024-05-01T13:00"), s, state);
  EXPECT_EQ(keys(t.show), "b|2024-05-01T12:00|0 ");  // woken snooze only
  EXPECT_TRUE(state.snoozed.empty());
}

TEST(Tick, SnoozedAlertsRingAtTheirWindowAndWake) {
  std::vector<Item> items{timed("a", "2024-05-01T10:00", {0})};
  Settings s;
  ReminderState state;
  state.last_seen = at("2024-05-01T09:00");
  // Wakes at 10:30, after the alert's own time of 10:00, so the two rings fall in separate ticks.
  remind::snooze(state, "a|2024-05-01T10:00|0", at("2024-05-01T09:00"), 90);
  remind::snooze(state, "gone|2024-05-01T10:00|0", at("2024-05-01T09:00"), 60);
  // The window rings it although it is snoozed; the deleted item's snooze just ends.
  EXPECT_EQ(keys(remind::tick(items, at("2024-05-01T10:00"), s, state).show), "a|2024-05-01T10:00|0 ");
  EXPECT_FALSE(state.snoozed.contains("gone|2024-05-01T10:00|0"));
  // Waking rings it once more.
  EXPECT_EQ(keys(remind::tick(items, at("2024-05-01T10:30"), s, state).show), "a|2024-05-01T10:00|0 ");
  remind::dismiss(state, "a|2024-05-01T10:00|0");
  // A snooze set after the dismissal does not bring the alert back, though its wake time has
  // passed by 10:31.
  remind::snooze(state, "a|2024-05-01T10:00|0", at("2024-05-01T10:30"), 0);
  EXPECT_EQ(keys(remind::tick(items, at("2024-05-01T10:31"), s, state).show), "");
}

TEST(Inbox, Lists) {
  // Each item probes one rule: unrung has passed its time but is not in fired, so no list shows
  // it; soon lies exactly 24 hours ahead and counts as upcoming, while far is a minute beyond.
  std::vector<Item> items{timed("due", "2024-05-01T10:00", {0}), timed("unrung", "2024-05-01T10:00", {5}),
                          timed("soon", "2024-05-02T10:00", {0}), timed("far", "2024-05-02T10:01", {0}),
                          timed("missed", "2024-05-01T08:00", {0}), timed("nap", "2024-05-01T08:00", {1}),
                          timed("dismissed", "2024-05-01T10:00", {2})};
  ReminderState state;
  state.fired = {"due|2024-05-01T10:00|0", "missed|2024-05-01T08:00|0", "dismissed|2024-05-01T10:00|2"};
  // The ghost key matches no item and is left out of the list.
  state.missed = {"missed|2024-05-01T08:00|0", "ghost|2024-05-01T08:00|0"};
  state.dismissed = {"dismissed|2024-05-01T10:00|2"};
  remind::snooze(state, "nap|2024-05-01T08:00|1", 0, 5);
  auto box = remind::inbox(items, at("2024-05-01T10:00"), Settings{}, state);
  EXPECT_EQ(keys(box.due), "due|2024-05-01T10:00|0 ");
  EXPECT_EQ(keys(box.upcoming), "soon|2024-05-02T10:00|0 ");
  // At 10:00 this alert is exactly two hours old and still within reach of the due list; being
  // recorded as missed keeps it out of there.
  EXPECT_EQ(keys(box.missed), "missed|2024-05-01T08:00|0 ");
  ASSERT_EQ(box.snoozed.size(), 1u);
  EXPECT_EQ(box.snoozed[0].second, 5);
  // A due alert stays listed for two hours, inclusive: 12:00 still shows it and 12:01 does not.
  EXPECT_TRUE(remind::inbox(items, at("2024-05-01T12:01"), Settings{}, state).due.empty());
  EXPECT_EQ(keys(remind::inbox(items, at("2024-05-01T12:00"), Settings{}, state).due), "due|2024-05-01T10:00|0 ");
  // Snoozing takes an alert out of the missed list, so it is not shown in two places.
  remind::snooze(state, "missed|2024-05-01T08:00|0", 0, 5);
  box = remind::inbox(items, at("2024-05-01T10:00"), Settings{}, state);
  EXPECT_TRUE(box.missed.empty());
  EXPECT_EQ(box.snoozed.size(), 2u);
}

TEST(Trim, KeepsTheLatestStartsNotTheGreatestKeys) {
  std::set<std::string, std::less<>> keys;
  // The zero padding makes key order match number order, which the tie-break below relies on. 5000
  // keys are exactly the limit, so the first trim removes nothing.
  for (int i = 0; i < 5000; ++i) keys.insert(fmt::format("old{:04}|2020-01-01T10:00|5", i));
  remind::trim(keys);
  EXPECT_EQ(keys.size(), 5000u);
  // A just-rung alert whose key sorts first must survive.
  keys.insert("Calendar/a.md|2024-05-01T10:00|5");
  remind::trim(keys);
  EXPECT_EQ(keys.size(), 5000u);
  EXPECT_TRUE(keys.contains("Calendar/a.md|2024-05-01T10:00|5"));
  // Among equal starts the smallest key goes first.
  EXPECT_FALSE(keys.contains("old0000|2020-01-01T10:00|5"));
  EXPECT_TRUE(keys.contains("old4999|2020-01-01T10:00|5"));
  // Without a readable start, this key is dropped ahead of the dated ones.
  keys.insert("garbage");
  remind::trim(keys);
  EXPECT_FALSE(keys.contains("garbage"));
  // An id holding the separator still reads its start from the right.
  EXPECT_EQ(remind::key_start("a|b|2024-05-01T10:00|5"), at("2024-05-01T10:00"));
}

TEST(Snooze, SaturatesAtTheLargestStamp) {
  ReminderState state;
  // Adding 10 would overflow a signed integer, which is undefined in C++, so the wake time stops
  // at the maximum.
  remind::snooze(state, "k", std::numeric_limits<std::int64_t>::max() - 1, 10);
  EXPECT_EQ(state.snoozed["k"], std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace calendar
