// Event notes: an event kept as the frontmatter of a Markdown note.
//
// `parse_event` reads the thirteen event keys (first occurrence counts,
// other keys ignored, the body never read); `write_event` sets them one by
// one in place, so keys already present keep their lines' places, new keys
// are appended in field order, keys the event lacks are removed, and every
// other byte of the note stays as it was. Limits: a note of at most
// 1048576 bytes, texts of at most 4096 bytes, lists of at most 1000 items;
// the first fault found is returned and nothing is partly produced. Pure
// text functions: the caller reads and saves the note.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "calendar/error.hpp"
#include "calendar/model.hpp"

namespace calendar::file {

inline constexpr std::size_t kMaxNoteBytes = 1048576;
inline constexpr std::size_t kMaxTextBytes = 4096;
inline constexpr std::size_t kMaxListItems = 1000;

std::expected<model::Event, error::Error> parse_event(std::string_view note);

// `note` is the note's current text, or none for a note not yet made.
std::expected<std::string, error::Error> write_event(std::optional<std::string_view> note, const model::Event& event);

// A text as a frontmatter value that reads back as the same text.
std::string quote(std::string_view text);

}  // namespace calendar::file
