// The event store: loading, saving and creating single event notes, field
// changes, time parameters and the shared `invalid_params` failure.
//
// Event ids are vault paths under the calendar folder; an id is refused
// unless, trimmed, it is a plain path (no `.` or `..` segment, no
// backslash) that begins with the folder prefix and ends in `.md`, and a
// write goes through only when the path, links followed, still lies in the
// calendar folder. A failure before a write changes nothing.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "calendar/model.hpp"
#include "engine/error.hpp"
#include "json/json.hpp"

namespace engine::vault::session {
class Session;
}

namespace engine::calendar::store {

using Session = vault::session::Session;
using ::calendar::model::Event;
using ::calendar::time::EventTime;

inline constexpr std::size_t kMaxNameTries = 200;
inline constexpr std::size_t kMaxSlugChars = 40;

error::CommandError invalid(std::string message);
// "`{}` is not an event field; use title, start, ..." for the first key of
// `object` that is no event key, in byte order.
std::expected<void, error::CommandError> check_event_keys(const json::Value& object);

// The trimmed id when it names an event note of the calendar folder.
std::expected<std::string, error::CommandError> event_id(const Session& s, std::string_view given);

struct Loaded {
  std::string id;
  std::string text;
  Event event;
};
std::expected<Loaded, error::CommandError> load_event(Session& s, std::string_view id);

// The note text with the event written into it; the event writer's refusal
// as `invalid_params`.
std::expected<std::string, error::CommandError> render(std::optional<std::string_view> text, const Event& event);
// Writes an already rendered text into the note `id`.
std::expected<void, error::CommandError> save_text(Session& s, std::string_view id, std::string_view text);
std::expected<void, error::CommandError> save_event(Session& s, std::string_view id, std::string_view text,
                                                    const Event& event);
std::expected<std::string, error::CommandError> create_event(Session& s, const Event& event);
// Removes a note the command itself just created, for good.
void discard_created(Session& s, std::string_view id);

std::expected<Event, error::CommandError> apply_fields(const Event& event, const json::Value& fields);
std::expected<std::optional<EventTime>, error::CommandError> time_param(const json::Value& params,
                                                                        std::string_view name);

// The file-name slug of a title.
std::string slug(std::string_view title);

}  // namespace engine::calendar::store
