// The Google calendar commands: the stored list of the connected account's
// calendars (`.vellumtide/calendar-google.json`, owner-only) and the
// following of the enabled ones as feeds of the feed list, so that the
// ordinary sync cycle refreshes them.
//
// The reader never fails (a missing or damaged file is the empty list); a
// change never replaces a file that exists but does not read, and fails
// with `vault_error` naming it. Parameter errors come before any write.
#pragma once

#include <cstddef>
#include <expected>
#include <string_view>
#include <vector>

#include "calendar/feed/store.hpp"
#include "engine/error.hpp"
#include "json/json.hpp"

namespace engine::vault::session {
class Session;
}

namespace engine::calendar::google {

using Session = vault::session::Session;
using Result = std::expected<json::Value, error::CommandError>;
using GoogleCalendarState = ::calendar::feed::store::GoogleCalendar;

inline constexpr std::string_view kStatePath = ".vellumtide/calendar-google.json";
inline constexpr std::size_t kMaxCalendars = 500;
inline constexpr std::size_t kMaxEnabled = 30;

// The stored calendars; empty on any failure.
std::vector<GoogleCalendarState> google_state(Session& s);

// Brings the feed list in line with the enabled calendars: drops the Google
// feeds of calendars not enabled (emptying their caches) and adds a feed for
// each enabled calendar not yet followed.
std::expected<void, error::CommandError> follow(Session& s, const std::vector<GoogleCalendarState>& calendars);

Result state_command(Session& s, const json::Value& params);
Result calendars_command(Session& s, const json::Value& params);
Result disconnect_command(Session& s, const json::Value& params);

}  // namespace engine::calendar::google
