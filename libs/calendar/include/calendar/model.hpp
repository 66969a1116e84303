// The event record and its small enumerations, with their JSON forms.
//
// `Event` is a plain value that owns its texts and lists and enforces
// nothing: limits are checked where events are read from or written to notes
// (calendar/file.hpp) and by the commands that build them.
//
// JSON: `to_json` gives the object held as a `json::Value` (keys in byte
// order), `to_ordered_json` the same keys in field order for files written
// as text; neither writes null or an empty list. The readers take an object
// (unknown keys skipped, null for an optional single value meaning absent)
// or the positional array form, and fail with the typed-reader messages of
// json/record.hpp; the text reader also refuses a key standing twice and
// adds the position. Writing then reading gives back an equal event.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/time.hpp"
#include "json/record.hpp"

namespace calendar::model {

using time::EventTime;

struct Reminder {
  std::uint32_t minutes_before = 0;
  bool operator==(const Reminder&) const = default;
};

enum class Priority : std::uint8_t { Low, Medium, High };
enum class Status : std::uint8_t { Confirmed, Tentative, Cancelled };

std::string_view word(Priority p);
std::string_view word(Status s);
std::optional<Priority> priority_from_word(std::string_view w);
std::optional<Status> status_from_word(std::string_view w);

struct Event {
  std::string title;
  EventTime start;
  std::optional<EventTime> end;
  std::optional<std::string> tz;
  std::optional<std::string> repeat;
  std::vector<EventTime> exceptions;
  std::optional<std::string> calendar;
  std::vector<Reminder> reminders;
  std::vector<std::string> tags;
  std::optional<Priority> priority;
  std::optional<Status> status;
  std::optional<std::string> link;
  std::optional<std::string> note;

  bool operator==(const Event&) const = default;
};

// The keys of an event object in field order.
inline constexpr std::string_view kEventKeys[] = {"title",     "start",     "end",  "tz",       "repeat",
                                                  "exceptions", "calendar", "reminders", "tags", "priority",
                                                  "status",    "link",      "note"};

json::Value to_json(const Event& e);
json::OrderedValue to_ordered_json(const Event& e);

std::expected<Event, json::ReadError> from_json(const json::Value& v);
std::expected<Event, json::ReadError> from_json_text(std::string_view text);

}  // namespace calendar::model

// Typed readers, found by argument-dependent lookup from json/record.hpp.
namespace calendar::time {
json::ReadResult read(const json::View& v, EventTime& out);
}  // namespace calendar::time

namespace calendar::model {
json::ReadResult read(const json::View& v, Reminder& out);
json::ReadResult read(const json::View& v, Priority& out);
json::ReadResult read(const json::View& v, Status& out);
json::ReadResult read(const json::View& v, Event& out);
}  // namespace calendar::model
