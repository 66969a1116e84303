/*
 * Keeps a record of which reminders have rung, been dismissed, missed or put off, stored as one
 * JSON file in the vault, and answers the commands that work on it. Except for dismissing, a
 * command loads the items around the current minute and compares them with the record. Commands
 * that change the record read it whole, change it in memory and hand it to `write_state`, which
 * cuts it down before replacing the file; listing the inbox writes nothing. Moments are whole
 * minutes, 1440 to a day, counted from day 0 of the epoch.
 */
#include "calendar/reminders.hpp"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "calendar/load.hpp"
#include "calendar/read.hpp"
#include "calendar/store.hpp"
#include "convert.hpp"
#include "vault/daily.hpp"
#include "engine/vault/session.hpp"
#include "json/record.hpp"

namespace engine::calendar::reminders {

namespace {

using ::calendar::remind::Settings;
using Keys = std::set<std::string, std::less<>>;

constexpr std::int64_t kDay = 1440;
// The state object, its lists and the snoozed map.
constexpr std::size_t kStateDepth = 2;
constexpr std::uint32_t kMaxSnoozeMinutes = 10080;
constexpr std::uint32_t kFallbackSnooze = 5;
// Days loaded before and after the moment's day: leads up to the largest
// default reminder (7 days) still ring.
constexpr std::int32_t kDaysBefore = 1;
constexpr std::int32_t kDaysAfter = 9;

Settings settings_of(const Session& s) {
  const auto& r = s.config.reminders;
  Settings out;
  out.default_minutes = r.default_minutes;
  if (r.quiet_enabled) out.quiet = ::calendar::remind::Quiet{r.quiet_start, r.quiet_end};
  return out;
}

// Rounds down for negative stamps too, where plain division rounds toward zero: -1 gives -((1 +
// 1439) / 1440) = -1, the day before day 0, and 1439 gives 0.
std::int64_t floor_day(std::int64_t stamp) { return stamp >= 0 ? stamp / kDay : -((-stamp + kDay - 1) / kDay); }

// Drops the keys whose start is over `kKeepDays` before `now`; keys without
// a readable start stay.
void drop_old(ReminderState& st, std::int64_t now) {
  const std::int64_t oldest = now - kKeepDays * kDay;
  auto old = [&](std::string_view key) {
    auto start = ::calendar::remind::key_start(key);
    return start && *start < oldest;
  };
  for (Keys* set : {&st.fired, &st.dismissed, &st.missed}) std::erase_if(*set, old);
  std::erase_if(st.snoozed, [&](const auto& kv) { return old(kv.first); });
}

// Removes the oldest keys, across every collection, until the text fits.
void fit(ReminderState& st) {
  while (encode(st).size() > kMaxStateBytes) {
    struct Entry {
      std::int64_t start;
      // Which collection the key came from: 0 fired, 1 dismissed, 2 missed, 3 snoozed. One key may
      // stand in several, and each entry removes just its own.
      int where;
      std::string key;
    };
    std::vector<Entry> all;
    int where = 0;
    for (Keys* set : {&st.fired, &st.dismissed, &st.missed}) {
      for (const auto& k : *set)
        all.push_back({::calendar::remind::key_start(k).value_or(INT64_MIN), where, k});
      ++where;
    }
    for (const auto& [k, v] : st.snoozed) all.push_back({::calendar::remind::key_start(k).value_or(INT64_MIN), 3, k});
    if (all.empty()) return;
    // Keys without a readable start carry the smallest number, so they sort first and go first. Of
    // 10 entries 2 are removed, of 3 just 1, so every round shrinks the record and the loop ends.
    std::sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) { return a.start < b.start; });
    // A quarter at a time keeps the loop short on a large state.
    const std::size_t n = std::max<std::size_t>(1, all.size() / 4);
    for (std::size_t i = 0; i < n; ++i) {
      const auto& e = all[i];
      if (e.where == 0) st.fired.erase(e.key);
      if (e.where == 1) st.dismissed.erase(e.key);
      if (e.where == 2) st.missed.erase(e.key);
      if (e.where == 3) st.snoozed.erase(e.key);
    }
  }
}

std::expected<std::string, error::CommandError> key_param(const json::Value& params) {
  if (!params.is_object() || !params.contains("key") || !params["key"].is_string())
    return std::unexpected(store::invalid("`key` must be a string"));
  std::string key = params["key"].get<std::string>();
  if (key.size() > kMaxKeyBytes)
    return std::unexpected(store::invalid(fmt::format("`key` is {} bytes, the most allowed is {}", key.size(), kMaxKeyBytes)));
  return key;
}

// Moves a stored file that exists but does not read aside, so a write never
// replaces what may still be recovered.
void set_aside_unreadable(Session& s) {
  auto bytes = s.vault.read(kStatePath);
  // A file over the size limit counts as unreadable even if it would decode. This matches
  // `read_state`, which gives an empty state for such a file, so the next write would otherwise
  // put a nearly empty record in its place.
  if (bytes && bytes->size() <= kMaxStateBytes && decode(*bytes)) return;
  if (!bytes && bytes.error().os_code() == ENOENT) return;
  auto from = s.vault.resolve(kStatePath);
  auto to = s.vault.resolve(kBadStatePath);
  if (!from || !to) return;
  std::error_code ec;
  std::filesystem::rename(*from, *to, ec);
}

json::Value alerts(const std::vector<::calendar::remind::Alert>& list) { return ::calendar::remind::to_json(list); }

}  // namespace

std::string encode(const ReminderState& st) {
  json::OrderedValue o = json::OrderedValue::object();
  o["last_seen"] = st.last_seen ? json::OrderedValue(*st.last_seen) : json::OrderedValue(nullptr);
  auto list = [](const Keys& keys) {
    json::OrderedValue a = json::OrderedValue::array();
    for (const auto& k : keys) a.push_back(k);
    return a;
  };
  o["fired"] = list(st.fired);
  o["dismissed"] = list(st.dismissed);
  o["missed"] = list(st.missed);
  json::OrderedValue snoozed = json::OrderedValue::object();
  for (const auto& [k, v] : st.snoozed) snoozed[k] = v;
  o["snoozed"] = std::move(snoozed);
  auto text = json::write_compact(o);
  return text ? *text : std::string("{}");
}

// The lists are read into vectors and then put into sets, so a key written twice counts once. Any
// failure gives no state at all, never a half-read one.
std::optional<ReminderState> decode(std::string_view text) {
  ReminderState st;
  std::vector<std::string> fired, dismissed, missed;
  std::map<std::string, std::int64_t, std::less<>> snoozed;
  auto r = json::read_text(text, kStateDepth, [&](const json::View& v) {
    return json::read_record(v, "ReminderState",
                             {json::defaulted("last_seen", st.last_seen), json::defaulted("fired", fired),
                              json::defaulted("dismissed", dismissed), json::defaulted("missed", missed),
                              json::defaulted("snoozed", snoozed)});
  });
  if (!r) return std::nullopt;
  st.fired.insert(fired.begin(), fired.end());
  st.dismissed.insert(dismissed.begin(), dismissed.end());
  st.missed.insert(missed.begin(), missed.end());
  st.snoozed = std::move(snoozed);
  return st;
}

// Cannot fail: a file that is missing, too large or unreadable gives an empty state, as if nothing
// had rung yet.
ReminderState read_state(Session& s) {
  auto bytes = s.vault.read(kStatePath);
  if (!bytes || bytes->size() > kMaxStateBytes) return {};
  return decode(*bytes).value_or(ReminderState{});
}

// The order of steps matters. Old keys go first, so that `fit` has less to cut from the recent
// ones, and an unreadable file is moved before the write, which would replace it. `now` serves
// only to tell the age of keys.
std::expected<void, error::CommandError> write_state(Session& s, ReminderState state, std::int64_t now) {
  drop_old(state, now);
  for (Keys* set : {&state.fired, &state.dismissed, &state.missed}) ::calendar::remind::trim(*set);
  fit(state);
  set_aside_unreadable(s);
  auto written = s.vault.write_private(kStatePath, encode(state));
  if (!written) return std::unexpected(commands::command_error(error::from_vault(std::move(written.error()))));
  return {};
}

std::vector<::calendar::item::Item> items_around(Session& s, std::int64_t now) {
  // For a `now` on day 20000 this loads days 19999 to 20009. The clamp comes before the narrowing
  // cast, which could otherwise turn a far-off day into a near one; a day outside the date range
  // gives an empty list, not an error.
  const std::int64_t day = floor_day(now);
  auto from = templates::date::Date::from_days_since_epoch(static_cast<std::int32_t>(
      std::clamp<std::int64_t>(day - kDaysBefore, INT32_MIN, INT32_MAX)));
  auto to = templates::date::Date::from_days_since_epoch(static_cast<std::int32_t>(
      std::clamp<std::int64_t>(day + kDaysAfter, INT32_MIN, INT32_MAX)));
  if (!from || !to) return {};
  return load::load(s, *from, *to).items;
}

// A `now` given as text wins over the machine's clock and the offset; one of any other type is
// ignored.
std::expected<std::int64_t, error::CommandError> clock(const json::Value& params) {
  if (params.is_object() && params.contains("now") && params["now"].is_string()) {
    auto t = ::calendar::time::EventTime::parse(params["now"].get<std::string>());
    if (!t) return std::unexpected(store::invalid("`now`: " + t.error().message()));
    return ::calendar::time::minute_stamp(*t);
  }
  auto at = read::now(params);
  if (!at) return std::unexpected(at.error());
  // Day 20000 at 14:30 gives 20000 * 1440 + 870 = 28800870. Seconds are dropped, and the widening
  // cast comes before the multiplication so that it is done in 64 bits.
  return static_cast<std::int64_t>(at->date().to_days_since_epoch()) * kDay + at->hour() * 60 + at->minute();
}

Result inbox_command(Session& s, const json::Value& params) {
  auto now = clock(params);
  if (!now) return std::unexpected(now.error());
  auto items = items_around(s, *now);
  auto box = ::calendar::remind::inbox(items, *now, settings_of(s), read_state(s));
  json::Value snoozed = json::Value::array();
  for (const auto& [a, until] : box.snoozed) snoozed.push_back(json::Value::array({::calendar::remind::to_json(a), until}));
  json::Value inbox = json::Value::object();
  inbox["due"] = alerts(box.due);
  inbox["upcoming"] = alerts(box.upcoming);
  inbox["missed"] = alerts(box.missed);
  inbox["snoozed"] = std::move(snoozed);
  return json::Value{{"inbox", std::move(inbox)}, {"snooze_minutes", s.config.reminders.snooze_minutes}};
}

Result tick_command(Session& s, const json::Value& params) {
  auto now = clock(params);
  if (!now) return std::unexpected(now.error());
  auto items = items_around(s, *now);
  const Settings settings = settings_of(s);
  ReminderState state = read_state(s);
  std::vector<::calendar::remind::Alert> missed;
  // Only a JSON `true` turns this on. The catch-up runs before `tick`, while the state is still as
  // it was stored.
  const bool catch_up = params.is_object() && params.contains("catch_up") && params["catch_up"] == true;
  if (catch_up) missed = ::calendar::remind::catch_up(items, *now, settings, state);
  auto t = ::calendar::remind::tick(items, *now, settings, state);
  // Written before the answer is built: if the write fails, the caller gets the error and not
  // alerts that were never recorded.
  if (auto w = write_state(s, std::move(state), *now); !w) return std::unexpected(w.error());
  return json::Value{{"notify", alerts(t.show)}, {"quiet", alerts(t.quiet)}, {"missed", alerts(missed)}};
}

Result snooze_command(Session& s, const json::Value& params) {
  auto key = key_param(params);
  if (!key) return std::unexpected(key.error());
  auto now = clock(params);
  if (!now) return std::unexpected(now.error());
  const auto& choices = s.config.reminders.snooze_minutes;
  // The first configured choice is the default, also when `minutes` is null.
  std::uint32_t minutes = choices.empty() ? kFallbackSnooze : choices.front();
  if (params.is_object() && params.contains("minutes") && !params["minutes"].is_null()) {
    const auto& m = params["minutes"];
    const bool whole = m.is_number_integer();
    // An unsigned value is compared before it is cast, so a huge one becomes -1 and fails the
    // range test below, as a value that is not whole does.
    const std::int64_t value = whole && !m.is_number_unsigned() ? m.get<std::int64_t>()
                               : whole && m.get<std::uint64_t>() <= kMaxSnoozeMinutes ? static_cast<std::int64_t>(m.get<std::uint64_t>())
                                                                                      : -1;
    if (!whole || value < 1 || value > kMaxSnoozeMinutes)
      return std::unexpected(store::invalid(fmt::format("`minutes` must be from 1 to {}", kMaxSnoozeMinutes)));
    minutes = static_cast<std::uint32_t>(value);
  }
  // The key must belong to an alert of the loaded days, so a misspelt or outdated one is refused
  // before the state is read or written.
  auto list = ::calendar::remind::alerts_for(items_around(s, *now), settings_of(s));
  if (std::none_of(list.begin(), list.end(), [&](const auto& a) { return a.key == *key; }))
    return std::unexpected(
        error::CommandError::make("not_found", fmt::format("no reminder `{}` in the next days", *key)));
  ReminderState state = read_state(s);
  ::calendar::remind::snooze(state, *key, *now, minutes);
  if (auto w = write_state(s, std::move(state), *now); !w) return std::unexpected(w.error());
  return json::Value{{"snoozed", *key}, {"minutes", minutes}};
}

// Unlike snoozing, this does not check that the key belongs to a known alert, so a reminder whose
// event is gone can still be dismissed.
Result dismiss_command(Session& s, const json::Value& params) {
  auto key = key_param(params);
  if (!key) return std::unexpected(key.error());
  // Only to age out old keys: dismissing reads no `now` parameter.
  auto now = clock(json::Value::object());
  if (!now) return std::unexpected(now.error());
  ReminderState state = read_state(s);
  ::calendar::remind::dismiss(state, *key);
  if (auto w = write_state(s, std::move(state), *now); !w) return std::unexpected(w.error());
  return json::Value{{"dismissed", *key}};
}

}  // namespace engine::calendar::reminders
