// The iCalendar import of subscribed feeds: a subset of RFC 5545 text into
// calendar events tagged with their UID.
//
// Pure text processing: no file, clock or network. Strict about the whole
// text (size, lines, line length, nesting, event count: `Error::InvalidFile`
// before any event is built from a text over the first three), lenient about
// single events: an event that cannot be read is left out with a short
// message ("{uid}: {reason}", at most `kMaxSkipped` kept). Only what the
// calendar core can hold is read: start, end, title, a repeat rule of the
// core's kind, exceptions, categories, status, priority, URL and reminders
// from alarms that lead the start. Times keep their written wall-clock
// digits; a TZID or a final Z survives only as the `tz` label.
//
// A moved occurrence (a VEVENT with RECURRENCE-ID whose UID names a
// repeating event of the same text) adds its original day to the series'
// exceptions, so the occurrence shows once, where it was moved to.
//
// The work and memory of one call are bounded by the limits below; the
// text is read once into unfolded lines and each event's properties live
// only until its END:VEVENT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/error.hpp"
#include "calendar/model.hpp"

namespace calendar::feed::ics {

inline constexpr std::size_t kMaxTextBytes = 4194304;
inline constexpr std::size_t kMaxLines = 200000;
inline constexpr std::size_t kMaxLineBytes = 8192;
inline constexpr std::size_t kMaxDepth = 8;
inline constexpr std::size_t kMaxEvents = 10000;
inline constexpr std::size_t kMaxSkipped = 100;

// One content line after unfolding. `name` and parameter names are trimmed
// and upper-cased (ASCII); parameter values trimmed and stripped of their
// surrounding double quotes, the last of a repeated name kept; `value` is
// everything after the first colon outside quotes, as written.
struct Prop {
  std::string name;
  std::map<std::string, std::string, std::less<>> params;
  std::string value;
};

struct IcsEvent {
  std::optional<std::string> uid;
  model::Event event;
  // The RRULE as written when the core's rule cannot carry it; the event is
  // then imported without repetition.
  std::optional<std::string> unsupported_rule;

  bool operator==(const IcsEvent&) const = default;
};

struct IcsImport {
  std::vector<IcsEvent> events;       // in the order of their END:VEVENT lines
  std::vector<std::string> skipped;   // one message per left-out event, at most kMaxSkipped
};

std::expected<IcsImport, error::Error> parse_ics(std::string_view text);

// None when the line has no colon outside double quotes.
std::optional<Prop> parse_prop(std::string_view line);

// A property's value as an event time (a date alone when it has VALUE=DATE);
// else "cannot read time `{}`".
std::expected<time::EventTime, std::string> prop_time(const Prop& p);
// `YYYYMMDD` or `YYYYMMDDTHHMMSS` (trailing Zs allowed); seconds dropped.
std::expected<time::EventTime, std::string> time_text(std::string_view text, bool date_only);

// Backslash escapes: \n and \N a line feed, any other escaped character
// itself, a final lone backslash dropped.
std::string unescape(std::string_view text);

// The minutes before the start of a TRIGGER value (`-P...`), or none.
std::optional<std::uint32_t> trigger_minutes(std::string_view value);

// The core's canonical repeat rule of an RRULE value, or none when it
// cannot be carried over.
std::optional<std::string> convert_rule(std::string_view value);

}  // namespace calendar::feed::ics
