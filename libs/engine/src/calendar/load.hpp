// The agenda items of a date window, gathered from the event notes of the
// calendar folder, the `due` dates and dated task lines of other notes, and
// the cached events of subscribed feeds.
//
// Loading reads the vault and never writes or fails: whatever cannot be read
// is skipped, most skips with a short message (at most `kMaxNoteMessages`
// from notes). The scan reads at most `kMaxCalendarNotes` calendar-folder
// notes and `kMaxOtherNotes` other notes, each cap stopping only notes of
// its own kind, and takes at most `kMaxItemsPerNote` items from one other
// note. Occurrences of one event share its texts (calendar/item.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/item.hpp"
#include "calendar/model.hpp"

namespace engine::vault::session {
class Session;
}

namespace engine::calendar::load {

using ::calendar::item::Item;
using ::calendar::time::EventTime;
using templates::date::Date;

inline constexpr std::size_t kMaxCalendarNotes = 10000;
inline constexpr std::size_t kMaxOtherNotes = 20000;
inline constexpr std::size_t kMaxItemsPerNote = 1000;
inline constexpr std::size_t kMaxNoteMessages = 50;
inline constexpr std::size_t kMaxTaskTitleChars = 200;

struct Loaded {
  std::vector<Item> items;  // by start, then id
  std::vector<std::string> skipped;
};

// What the last load of a session read of each note (`Session::calendar_notes`),
// with the state of its file then: size, inode, modification and change
// times. A note whose file still has that state is not read again.
struct NoteCache {
  struct Entry {
    std::uint64_t size = 0;
    std::uint64_t inode = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    bool in_calendar = false;
    std::optional<::calendar::model::Event> event;  // a calendar-folder note that reads as an event
    std::string message;                             // else "{path}: {error}"
    std::vector<Item> items;                         // another note's items, before any window
  };
  struct Note {
    std::string path;
    std::unique_ptr<Entry> entry;  // never null
  };
  std::vector<Note> notes;  // by path, in byte order
};

// The calendar folder as a path prefix: the configured folder without
// leading and trailing `/`, then one `/`.
std::string folder_prefix(std::string_view calendar_folder);

Loaded load(vault::session::Session& session, Date from, Date to);

// The items of one event in the window, or the message of its rule.
std::expected<std::vector<Item>, std::string> expand_event(std::string_view id, const ::calendar::model::Event& event,
                                                           Date from, Date to);

// The end that keeps an event's length at a new start; none when the kinds
// of the three times differ or the result leaves the date range.
std::optional<EventTime> shifted_end(const EventTime& start, const EventTime& end, const EventTime& new_start);

// The due item and the task lines of a note outside the calendar folder,
// before any window filter.
std::vector<Item> note_items(std::string_view path, std::string_view text);

}  // namespace engine::calendar::load

namespace engine::calendar::tasks {

::calendar::item::Item task(std::string id, std::string title, ::calendar::time::EventTime start, bool done,
                            std::string note_path);

}  // namespace engine::calendar::tasks
