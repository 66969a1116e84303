// The event commands: add, edit, move, delete and the meeting note of an
// event. Edits, moves and deletions of a repeating event name the part of
// the series they concern (calendar/series.hpp).
#pragma once

#include <expected>

#include "calendar/series.hpp"
#include "engine/error.hpp"
#include "json/json.hpp"

namespace engine::calendar::events {

using Session = vault::session::Session;
using Result = std::expected<json::Value, error::CommandError>;

// Which note, and which part of its series, a change is about.
std::expected<series::Target, error::CommandError> resolve(Session& s, const json::Value& params);
Result report(const series::Outcome& outcome);

Result add(Session& s, const json::Value& params);
Result edit(Session& s, const json::Value& params);
Result move_event(Session& s, const json::Value& params);
Result delete_event(Session& s, const json::Value& params);
Result note(Session& s, const json::Value& params);

}  // namespace engine::calendar::events
