/*
 * Reads, checks and writes the reminder settings: the quiet hours and two lists of minutes. Both
 * lists share one rule and one error text, and `repair` resets the section whenever `validate`
 * refuses it.
 */
#include "engine/prefs/reminders_config.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "stored_form.hpp"

namespace engine::prefs::reminders_config {

namespace {

// Times of day therefore run from 0, midnight, to 1439, one minute before the next.
constexpr std::uint32_t kMinutesPerDay = 1440;
constexpr std::size_t kMaxValues = 20;
constexpr std::uint32_t kMaxMinutes = 10080;  // seven days

// An empty list passes. Zero is refused, as is 10081, and one such value fails the whole list.
bool list_ok(const std::vector<std::uint32_t>& values) {
  return values.size() <= kMaxValues &&
         std::all_of(values.begin(), values.end(), [](std::uint32_t m) { return m >= 1 && m <= kMaxMinutes; });
}

// Names the limits from the constants that `list_ok` tests, so the message follows when they
// change.
error::Error list_error(std::string_view key) {
  return error::Error::config(
      fmt::format("reminders.{}: at most {} values, each from 1 to {} minutes", key, kMaxValues, kMaxMinutes));
}

}  // namespace

// The start and the end are not compared with each other, so a span across midnight such as 1320
// to 420, from 22:00 to 07:00, is valid.
std::expected<void, error::Error> RemindersConfig::validate() const {
  if (quiet_start >= kMinutesPerDay || quiet_end >= kMinutesPerDay) {
    return std::unexpected(error::Error::config("reminders: quiet hours are minutes after midnight, below 1440"));
  }
  if (!list_ok(default_minutes)) return std::unexpected(list_error("default_minutes"));
  if (!list_ok(snooze_minutes)) return std::unexpected(list_error("snooze_minutes"));
  return {};
}

// A bad value in one list also resets the other list and the quiet hours.
std::vector<std::string> RemindersConfig::repair() {
  if (validate()) return {};
  *this = RemindersConfig{};
  return {"reminders: the bad values are replaced by the defaults"};
}

json::ReadResult read(const json::View& v, RemindersConfig& out) {
  RemindersConfig c;
  auto r = json::read_record(v, "RemindersConfig",
                             {
                                 json::defaulted("quiet_enabled", c.quiet_enabled),
                                 json::defaulted("quiet_start", c.quiet_start),
                                 json::defaulted("quiet_end", c.quiet_end),
                                 json::defaulted("default_minutes", c.default_minutes),
                                 json::defaulted("snooze_minutes", c.snooze_minutes),
                             });
  // The caller's record changes only when every field was read.
  if (r) out = std::move(c);
  return r;
}

tomldoc::Item to_toml(const RemindersConfig& c) {
  auto t = tomldoc::Item::inline_table();
  t.set("quiet_enabled", tomldoc::Item::boolean(c.quiet_enabled));
  t.set("quiet_start", tomldoc::Item::integer(c.quiet_start));
  t.set("quiet_end", tomldoc::Item::integer(c.quiet_end));
  t.set("default_minutes", detail::toml_u32_list(c.default_minutes));
  t.set("snooze_minutes", detail::toml_u32_list(c.snooze_minutes));
  return t;
}

json::Value to_json(const RemindersConfig& c) {
  return json::Value{{"quiet_enabled", c.quiet_enabled},
                     {"quiet_start", c.quiet_start},
                     {"quiet_end", c.quiet_end},
                     {"default_minutes", detail::json_list(c.default_minutes)},
                     {"snooze_minutes", detail::json_list(c.snooze_minutes)}};
}

}  // namespace engine::prefs::reminders_config
