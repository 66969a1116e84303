// The reminder commands: the inbox, the tick, snooze and dismiss, over the
// reminder state kept in `.vellumtide/calendar-reminders.json`.
//
// The state file is one line of JSON; a missing, unreadable, oversized or
// damaged file reads as the default state and is never an error. Writing
// drops keys whose occurrence started over `kKeepDays` days before the
// command's moment, trims each set, and keeps the file within the reader's
// `kMaxStateBytes` (oldest keys go first), so what is written always reads
// back. A file that exists but cannot be read is moved aside to
// `kBadStatePath` before the first write, never overwritten.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "calendar/item.hpp"
#include "calendar/remind.hpp"
#include "engine/error.hpp"
#include "json/json.hpp"

namespace engine::vault::session {
class Session;
}

namespace engine::calendar::reminders {

using Session = vault::session::Session;
using Result = std::expected<json::Value, error::CommandError>;
using ::calendar::remind::ReminderState;

inline constexpr std::string_view kStatePath = ".vellumtide/calendar-reminders.json";
inline constexpr std::string_view kBadStatePath = ".vellumtide/calendar-reminders.json.bad";
inline constexpr std::size_t kMaxStateBytes = 524288;
inline constexpr std::int64_t kKeepDays = 30;
inline constexpr std::size_t kMaxKeyBytes = 8192;

// The stored state; the default state whenever it cannot be read.
ReminderState read_state(Session& s);
// `now` is the command's moment (a minute stamp), for dropping old keys.
std::expected<void, error::CommandError> write_state(Session& s, ReminderState state, std::int64_t now);
// The one-line JSON text of a state, and its reader (none on any fault).
std::string encode(const ReminderState& state);
std::optional<ReminderState> decode(std::string_view text);

// The items from the day before the moment's day to nine days after it.
std::vector<::calendar::item::Item> items_around(Session& s, std::int64_t now);
// The present moment: `now` as text, else the clock shifted by
// `utc_offset_minutes`.
std::expected<std::int64_t, error::CommandError> clock(const json::Value& params);

Result inbox_command(Session& s, const json::Value& params);
Result tick_command(Session& s, const json::Value& params);
Result snooze_command(Session& s, const json::Value& params);
Result dismiss_command(Session& s, const json::Value& params);

}  // namespace engine::calendar::reminders
