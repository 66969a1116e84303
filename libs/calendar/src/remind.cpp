/*
 * Decides which event reminders are due, and keeps track of what has been shown, missed, snoozed
 * or dismissed. Alerts are rebuilt from the items on each call; the lasting part is ReminderState,
 * which refers to them by key. catch_up belongs before the first tick after a pause, because both
 * move last_seen forward and a tick would treat the gap as newly due. inbox reads the same state
 * without changing it. Times are whole minutes on the scale of time::minute_stamp.
 */
#include "calendar/remind.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace calendar::remind {

namespace {

constexpr std::int64_t kDayMinutes = 1440;

bool in(const std::set<std::string, std::less<>>& s, std::string_view k) { return s.find(k) != s.end(); }

// The pointer leads into `alerts` and is null when the event has gone or its time or reminder has
// changed.
const Alert* find_alert(const std::vector<Alert>& alerts, std::string_view key) {
  for (const auto& a : alerts)
    if (a.key == key) return &a;
  return nullptr;
}

// Wakes every snoozed key due by `now`, appending the alerts that still
// exist and are not dismissed.
void wake(const std::vector<Alert>& alerts, std::int64_t now, const Settings& settings, ReminderState& state, Tick& out) {
  for (auto it = state.snoozed.begin(); it != state.snoozed.end();) {
    if (it->second > now) {
      ++it;
      continue;
    }
    const Alert* a = find_alert(alerts, it->first);
    if (a && !in(state.dismissed, a->key)) (is_quiet(now, settings) ? out.quiet : out.show).push_back(*a);
    // Erased whether or not it was shown, so a snooze wakes once and keys of vanished alerts do
    // not pile up.
    it = state.snoozed.erase(it);
  }
}

}  // namespace

// The start is part of the key, so a moved event gets fresh keys and earlier fired or dismissed
// marks no longer apply to it. An example is "a1|2024-05-01T09:30|15".
std::string alert_key(std::string_view item_id, const EventTime& start, std::uint32_t minutes_before) {
  return fmt::format("{}|{}|{}", item_id, start.text(), minutes_before);
}

std::vector<Alert> alerts_for(const std::vector<Item>& items, const Settings& settings) {
  std::vector<Alert> out;
  for (const auto& it : items) {
    if (it.kind != item::Kind::Event || it.cancelled() || !it.start.is_timed()) continue;
    // An item's own reminders replace the defaults entirely; the two are not merged.
    const auto& minutes = it.reminders().empty() ? settings.default_minutes : it.reminders();
    const std::int64_t at = time::minute_stamp(it.start);
    for (std::uint32_t m : minutes)
      out.push_back(Alert{alert_key(it.id(), it.start, m), it.id(), it.title(), it.start, m, at - m});
  }
  // The key breaks ties, so alerts for the same minute come out in the same order whatever the
  // order of the items.
  std::stable_sort(out.begin(), out.end(), [](const Alert& a, const Alert& b) {
    return a.fire_at != b.fire_at ? a.fire_at < b.fire_at : a.key < b.key;
  });
  return out;
}

bool is_quiet(std::int64_t now, const Settings& settings) {
  if (!settings.quiet) return false;
  // The second remainder keeps the result from 0 to 1439 for negative stamps too, where % alone
  // gives a negative number.
  const std::int64_t m = ((now % kDayMinutes) + kDayMinutes) % kDayMinutes;
  const std::int64_t s = settings.quiet->start, e = settings.quiet->end;
  if (s == e) return false;
  if (s < e) return s <= m && m < e;
  // The range runs over midnight. From 1320 to 420, minute 1410 and minute 100 are quiet, while
  // 420 itself is not, as the end is excluded.
  return m >= s || m < e;
}

Tick tick(const std::vector<Item>& items, std::int64_t now, const Settings& settings, ReminderState& state) {
  const auto alerts = alerts_for(items, settings);
  // Without an earlier call the window from last_seen to now is empty, so a first tick fires
  // nothing from the past.
  const std::int64_t lower = state.last_seen.value_or(now);
  Tick out;
  std::vector<const Alert*> due;
  for (const auto& a : alerts)
    if (lower < a.fire_at && a.fire_at <= now && !in(state.fired, a.key) && !in(state.dismissed, a.key))
      due.push_back(&a);
  const bool quiet = is_quiet(now, settings);
  for (const Alert* a : due) {
    // Marked as fired even in quiet hours, so the alert is not raised again once they end.
    state.fired.insert(a->key);
    (quiet ? out.quiet : out.show).push_back(*a);
  }
  wake(alerts, now, settings, state, out);
  state.last_seen = now;
  trim(state.fired);
  return out;
}

// Collects what came due since last_seen and marks it missed as well as fired, so a later tick
// does not raise it again. Quiet hours play no part here.
std::vector<Alert> catch_up(const std::vector<Item>& items, std::int64_t now, const Settings& settings,
                            ReminderState& state) {
  std::vector<Alert> out;
  if (!state.last_seen) {
    state.last_seen = now;
    return out;
  }
  const std::int64_t lower = *state.last_seen;
  for (const auto& a : alerts_for(items, settings))
    if (lower < a.fire_at && a.fire_at <= now && !in(state.fired, a.key) && !in(state.dismissed, a.key))
      out.push_back(a);
  for (const auto& a : out) {
    state.fired.insert(a.key);
    state.missed.insert(a.key);
  }
  state.last_seen = now;
  trim(state.fired);
  trim(state.missed);
  return out;
}

Inbox inbox(const std::vector<Item>& items, std::int64_t now, const Settings& settings, const ReminderState& state) {
  Inbox out;
  for (const auto& a : alerts_for(items, settings)) {
    // The order of these tests decides the list: dismissed hides an alert, then snoozed wins over
    // missed, and missed over due. An alert therefore lands in at most one list.
    if (in(state.dismissed, a.key)) continue;
    if (auto s = state.snoozed.find(a.key); s != state.snoozed.end()) {
      out.snoozed.emplace_back(a, s->second);
    } else if (in(state.missed, a.key)) {
      // A missed alert stays here, however old, until it is snoozed, dismissed or trimmed away.
      out.missed.push_back(a);
    } else if (in(state.fired, a.key) && a.fire_at <= now && time::minute_stamp(a.start) + kDueMinutes >= now) {
      out.due.push_back(a);
    } else if (now < a.fire_at && a.fire_at <= now + kUpcomingMinutes) {
      out.upcoming.push_back(a);
    }
  }
  return out;
}

void snooze(ReminderState& state, const std::string& key, std::int64_t now, std::uint32_t minutes) {
  state.missed.erase(key);
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Compared by subtraction, because adding first could overflow; the result stops at the largest
  // value. Snoozing a key again replaces its wake time.
  const std::int64_t until = now > kMax - static_cast<std::int64_t>(minutes) ? kMax : now + minutes;
  state.snoozed.insert_or_assign(key, until);
}

void dismiss(ReminderState& state, const std::string& key) {
  state.missed.erase(key);
  state.snoozed.erase(key);
  state.dismissed.insert(key);
  trim(state.dismissed);
}

// Splits from the right, since an item id may itself hold a bar: "a|b|2024-05-01T09:30|15" still
// yields the start.
std::optional<std::int64_t> key_start(std::string_view key) {
  auto last = key.rfind('|');
  // A bar at position 0 is refused here because last - 1 would wrap round to a search of the whole
  // key.
  if (last == std::string_view::npos || last == 0) return std::nullopt;
  auto prev = key.rfind('|', last - 1);
  if (prev == std::string_view::npos) return std::nullopt;
  auto t = EventTime::parse(key.substr(prev + 1, last - prev - 1));
  if (!t) return std::nullopt;
  return time::minute_stamp(*t);
}

// Keeps the kMaxKeys keys with the latest starts, so marks for old events go first.
void trim(std::set<std::string, std::less<>>& keys) {
  if (keys.size() <= kMaxKeys) return;
  struct Ranked {
    std::int64_t start;
    const std::string* key;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(keys.size());
  // Keys without a readable start rank lowest and are dropped before others.
  for (const auto& k : keys) ranked.push_back({key_start(k).value_or(std::numeric_limits<std::int64_t>::min()), &k});
  // The latest starts first; among equal starts the greater key first.
  auto later = [](const Ranked& a, const Ranked& b) { return a.start != b.start ? a.start > b.start : *a.key > *b.key; };
  // Only the boundary matters, not the order within the kept part, so a partial sort is enough.
  // The early return guarantees that the middle iterator lies inside the range.
  std::nth_element(ranked.begin(), ranked.begin() + kMaxKeys, ranked.end(), later);
  std::set<std::string, std::less<>> kept;
  // Copies the strings, since the ranked pointers lead into `keys`, which is replaced below.
  for (std::size_t i = 0; i < kMaxKeys; ++i) kept.insert(*ranked[i].key);
  keys = std::move(kept);
}

json::Value to_json(const Alert& a) {
  json::Value o = json::Value::object();
  o["key"] = a.key;
  o["item_id"] = a.item_id;
  o["title"] = a.title;
  o["start"] = a.start.text();
  o["minutes_before"] = a.minutes_before;
  o["fire_at"] = a.fire_at;
  return o;
}

json::Value to_json(const std::vector<Alert>& alerts) {
  json::Value arr = json::Value::array();
  for (const auto& a : alerts) arr.push_back(to_json(a));
  return arr;
}

}  // namespace calendar::remind
