// Edits and deletions of part of a repeating event: one occurrence
// (`this`), an occurrence and every later one (`following`) or the whole
// series (`all`).
//
// All or nothing: both note texts are rendered and checked by the event
// writer before the first write; the new note is created first and the
// series note rewritten second, and when that rewrite fails the new note
// (the command's own) is removed again, so no occurrence shows twice.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "calendar/model.hpp"
#include "engine/error.hpp"
#include "json/json.hpp"

namespace engine::vault::session {
class Session;
}

namespace engine::calendar::series {

using Session = vault::session::Session;
using ::calendar::model::Event;
using ::calendar::time::EventTime;

enum class Scope { This, Following, All };

struct Outcome {
  std::vector<std::string> changed;
  std::vector<std::string> created;
  std::vector<std::string> deleted;
};

struct Target {
  std::string id;
  std::string text;
  Event event;
  Scope scope = Scope::All;
  std::optional<EventTime> occurrence;
};

// The occurrence of the series on the day of `given`, or a failure.
std::expected<EventTime, error::CommandError> target(const Event& event, const EventTime& given);
// Head and tail of the series cut at `day`; none when the cut is the
// series' first day (the whole series is meant).
std::expected<std::optional<std::pair<Event, Event>>, error::CommandError> cut(const Event& event,
                                                                               templates::date::Date day);

std::expected<Outcome, error::CommandError> edit(Session& s, const Target& t, const json::Value& fields);
std::expected<Outcome, error::CommandError> delete_part(Session& s, const Target& t);

}  // namespace engine::calendar::series
