// The import of Google Calendar event lists (the JSON answer the desktop
// application fetches for a followed calendar) into the same events the
// iCalendar import makes.
//
// Pure text processing. The whole answer fails only when it is unusable
// (over `kMaxAnswerBytes`, not JSON, nested deeper than `kMaxDepth`, no
// `items` array, more than `kMaxItems` items: `Error::InvalidFile`, checked
// before any item is read); an item that cannot be read is only counted.
// Each item becomes one event: recurrence data is not read. Times keep their
// written wall-clock digits (seconds and offsets cut off); the start's
// `timeZone` survives only as the `tz` label.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "calendar/error.hpp"
#include "calendar/feed/ics.hpp"
#include "json/view.hpp"

namespace calendar::feed::google {

inline constexpr std::size_t kMaxAnswerBytes = 16777216;
inline constexpr std::size_t kMaxItems = 10000;
inline constexpr std::size_t kMaxDepth = 128;
inline constexpr std::uint64_t kMaxReminderMinutes = 40320;
inline constexpr std::size_t kMaxTitleChars = 500;

struct GoogleImport {
  std::vector<ics::IcsEvent> events;  // in the order of the answer's items
  std::size_t left_out = 0;
};

std::expected<GoogleImport, error::Error> parse_events(std::string_view text);

// One `start` or `end` value: its `dateTime` when the key is there, else its
// `date`, cut to `YYYY-MM-DDTHH:MM`; none when it does not read.
std::optional<time::EventTime> time_of(const json::View& v);

}  // namespace calendar::feed::google
