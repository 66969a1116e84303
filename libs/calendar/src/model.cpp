/*
 * Maps calendar events, their reminders, and priority and status words to JSON and back. Writing
 * goes through fill, which serves both the plain and the ordered object type; reading goes through
 * the read overloads, which from_json applies to a value and from_json_text to raw text. The
 * readers assign their output only on success, so a failed read leaves the caller's object as it
 * was.
 */
#include "calendar/model.hpp"

#include <array>

#include "json/document.hpp"

namespace calendar::time {

json::ReadResult read(const json::View& v, EventTime& out) {
  if (v.kind() != json::Kind::String) return std::unexpected(json::invalid_type(v, "a string"));
  auto t = EventTime::parse(v.string());
  if (!t) return std::unexpected(json::custom_error(v, t.error().message()));
  out = *t;
  return {};
}

}  // namespace calendar::time

namespace calendar::model {

namespace {

// Indexed by the enum's numeric value in word and cast back in priority_from_word, so the order
// must match the enumerators. The same holds for the status words.
constexpr std::array<std::string_view, 3> kPriorityWords = {"low", "medium", "high"};
constexpr std::array<std::string_view, 3> kStatusWords = {"confirmed", "tentative", "cancelled"};

// JSON depth of an event: the object, a list, a reminder object.
constexpr std::size_t kEventDepth = 3;

// Optional fields and lists are left out when empty rather than written as null or []. The order
// of the assignments matters for an object type that keeps insertion order.
template <class Object>
void fill(Object& o, const Event& e) {
  o["title"] = e.title;
  o["start"] = e.start.text();
  if (e.end) o["end"] = e.end->text();
  if (e.tz) o["tz"] = *e.tz;
  if (e.repeat) o["repeat"] = *e.repeat;
  if (!e.exceptions.empty()) {
    // The reference a points at the element just stored in o. Don't add another key to o while it
    // is in use, as that could move the elements of an object kept in a vector.
    auto& a = o["exceptions"] = Object::array();
    for (const auto& x : e.exceptions) a.push_back(x.text());
  }
  if (e.calendar) o["calendar"] = *e.calendar;
  if (!e.reminders.empty()) {
    auto& a = o["reminders"] = Object::array();
    for (const auto& r : e.reminders) {
      // A reminder is an object with minutes_before here, unlike the bare number in the note's
      // frontmatter.
      Object one = Object::object();
      one["minutes_before"] = r.minutes_before;
      a.push_back(std::move(one));
    }
  }
  if (!e.tags.empty()) {
    auto& a = o["tags"] = Object::array();
    for (const auto& t : e.tags) a.push_back(t);
  }
  if (e.priority) o["priority"] = std::string(word(*e.priority));
  if (e.status) o["status"] = std::string(word(*e.status));
  if (e.link) o["link"] = *e.link;
  if (e.note) o["note"] = *e.note;
}

}  // namespace

// There is no range check: p must be one of the values that have a word in the table.
std::string_view word(Priority p) { return kPriorityWords[static_cast<std::size_t>(p)]; }
std::string_view word(Status s) { return kStatusWords[static_cast<std::size_t>(s)]; }

// The match is exact and case-sensitive: "high" is at index 2 and gives the enumerator with value
// 2, while "High" gives nullopt.
std::optional<Priority> priority_from_word(std::string_view w) {
  for (std::size_t i = 0; i < kPriorityWords.size(); ++i)
    if (kPriorityWords[i] == w) return static_cast<Priority>(i);
  return std::nullopt;
}

std::optional<Status> status_from_word(std::string_view w) {
  for (std::size_t i = 0; i < kStatusWords.size(); ++i)
    if (kStatusWords[i] == w) return static_cast<Status>(i);
  return std::nullopt;
}

json::Value to_json(const Event& e) {
  json::Value o = json::Value::object();
  fill(o, e);
  return o;
}

json::OrderedValue to_ordered_json(const Event& e) {
  json::OrderedValue o = json::OrderedValue::object();
  fill(o, e);
  return o;
}

json::ReadResult read(const json::View& v, Reminder& out) {
  Reminder r;
  auto res = json::read_record(v, "Reminder", {json::required("minutes_before", r.minutes_before)});
  if (res) out = r;
  return res;
}

json::ReadResult read(const json::View& v, Priority& out) {
  if (v.kind() != json::Kind::String) return std::unexpected(json::invalid_type(v, "a string"));
  auto p = priority_from_word(v.string());
  if (!p) return std::unexpected(json::unknown_variant(v, kPriorityWords));
  out = *p;
  return {};
}

json::ReadResult read(const json::View& v, Status& out) {
  if (v.kind() != json::Kind::String) return std::unexpected(json::invalid_type(v, "a string"));
  auto s = status_from_word(v.string());
  if (!s) return std::unexpected(json::unknown_variant(v, kStatusWords));
  out = *s;
  return {};
}

// Only title and start are required. Whether end lies before start isn't compared here;
// check_event in file.cpp does that before a note is written.
json::ReadResult read(const json::View& v, Event& out) {
  Event e;
  auto res = json::read_record(v, "Event",
                               {
                                   json::required("title", e.title),
                                   json::required("start", e.start),
                                   json::defaulted("end", e.end),
                                   json::defaulted("tz", e.tz),
                                   json::defaulted("repeat", e.repeat),
                                   json::defaulted("exceptions", e.exceptions),
                                   json::defaulted("calendar", e.calendar),
                                   json::defaulted("reminders", e.reminders),
                                   json::defaulted("tags", e.tags),
                                   json::defaulted("priority", e.priority),
                                   json::defaulted("status", e.status),
                                   json::defaulted("link", e.link),
                                   json::defaulted("note", e.note),
                               });
  if (res) out = std::move(e);
  return res;
}

std::expected<Event, json::ReadError> from_json(const json::Value& v) {
  Event e;
  json::ValueView view(v);
  auto r = read(view, e);
  if (!r) return std::unexpected(r.error());
  return e;
}

// Reads from text without the caller building a json::Value first, as from_json needs. The
// callback fills e, which is returned only when the reader reports success.
std::expected<Event, json::ReadError> from_json_text(std::string_view text) {
  Event e;
  auto r = json::read_text(text, kEventDepth, [&](const json::View& v) { return read(v, e); });
  if (!r) return std::unexpected(r.error());
  return e;
}

}  // namespace calendar::model
