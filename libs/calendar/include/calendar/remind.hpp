// The reminder state machine: alerts of timed events, what a tick rings,
// what a catch-up counts as missed, the inbox, snoozing and dismissing.
//
// Pure logic over the caller's items, moment and persisted state; nothing
// here fails. Moments are minute stamps (calendar/time.hpp). Each of the
// sets `fired`, `dismissed` and `missed` holds at most `kMaxKeys` keys after
// the operations that trim it; trimming keeps the keys whose occurrence
// starts latest (the start is read from the key), so a just-rung alert
// never rings again because older keys sort after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "calendar/item.hpp"
#include "json/json.hpp"

namespace calendar::remind {

using item::Item;
using time::EventTime;

inline constexpr std::size_t kMaxKeys = 5000;
// How long after its occurrence's start a rung alert stays due.
inline constexpr std::int64_t kDueMinutes = 120;
// How far ahead the inbox lists upcoming alerts.
inline constexpr std::int64_t kUpcomingMinutes = 1440;

struct Alert {
  std::string key;  // "{item id}|{start}|{minutes before}"
  std::string item_id;
  std::string title;
  EventTime start;
  std::uint32_t minutes_before = 0;
  std::int64_t fire_at = 0;
  bool operator==(const Alert&) const = default;
};

struct ReminderState {
  std::optional<std::int64_t> last_seen;
  std::set<std::string, std::less<>> fired;
  std::set<std::string, std::less<>> dismissed;
  std::set<std::string, std::less<>> missed;
  std::map<std::string, std::int64_t, std::less<>> snoozed;
  bool operator==(const ReminderState&) const = default;
};

struct Quiet {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

struct Settings {
  std::vector<std::uint32_t> default_minutes;
  std::optional<Quiet> quiet;  // none: quiet hours off
};

struct Inbox {
  std::vector<Alert> due;
  std::vector<Alert> upcoming;
  std::vector<std::pair<Alert, std::int64_t>> snoozed;
  std::vector<Alert> missed;
};

struct Tick {
  std::vector<Alert> show;
  std::vector<Alert> quiet;
};

std::string alert_key(std::string_view item_id, const EventTime& start, std::uint32_t minutes_before);

std::vector<Alert> alerts_for(const std::vector<Item>& items, const Settings& settings);
bool is_quiet(std::int64_t now, const Settings& settings);

Tick tick(const std::vector<Item>& items, std::int64_t now, const Settings& settings, ReminderState& state);
std::vector<Alert> catch_up(const std::vector<Item>& items, std::int64_t now, const Settings& settings,
                            ReminderState& state);
Inbox inbox(const std::vector<Item>& items, std::int64_t now, const Settings& settings, const ReminderState& state);
void snooze(ReminderState& state, const std::string& key, std::int64_t now, std::uint32_t minutes);
void dismiss(ReminderState& state, const std::string& key);
// Cuts the set to `kMaxKeys`, keeping the keys with the latest start read
// from the key (ties by byte order); keys without a readable start go first.
void trim(std::set<std::string, std::less<>>& keys);

// The occurrence start read from the right of a key, as a minute stamp.
std::optional<std::int64_t> key_start(std::string_view key);

json::Value to_json(const Alert& a);
json::Value to_json(const std::vector<Alert>& alerts);

}  // namespace calendar::remind
