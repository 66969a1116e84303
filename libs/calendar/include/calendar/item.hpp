// Agenda items: an event, one occurrence of a repeating event, or a dated
// task, and their JSON form.
//
// The texts and lists of an item (id, title, calendar, tags, reminders,
// note, tz, source) live in a shared, immutable `ItemText`, so every
// occurrence of a series and every copy placed into a query group shares one
// set of them: memory grows with the items, not with their titles and tags.
// Writing an item as JSON never fails; absent values and empty lists leave
// their key out and null is never written.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/model.hpp"
#include "calendar/time.hpp"
#include "json/json.hpp"

namespace calendar::item {

using model::Priority;
using model::Status;
using time::EventTime;

enum class Kind : std::uint8_t { Event, Task };
std::string_view word(Kind k);

// What every occurrence of one source has in common.
struct ItemText {
  std::string id;
  std::string title;
  std::optional<std::string> calendar;
  std::vector<std::string> tags;
  std::vector<std::uint32_t> reminders;
  std::optional<std::string> note;
  std::optional<std::string> tz;
  std::optional<std::string> source;
};

struct Item {
  std::shared_ptr<const ItemText> text;  // never null
  Kind kind = Kind::Event;
  EventTime start;
  std::optional<EventTime> end;
  std::optional<Priority> priority;
  std::optional<Status> status;
  std::optional<EventTime> created;
  bool has_reminder = false;
  bool done = false;
  bool repeats = false;

  const std::string& id() const { return text->id; }
  const std::string& title() const { return text->title; }
  const std::optional<std::string>& calendar() const { return text->calendar; }
  const std::vector<std::string>& tags() const { return text->tags; }
  const std::vector<std::uint32_t>& reminders() const { return text->reminders; }
  const std::optional<std::string>& note() const { return text->note; }
  const std::optional<std::string>& tz() const { return text->tz; }
  const std::optional<std::string>& source() const { return text->source; }

  // The date of `end` when set, else of `start`.
  const templates::date::Date& last_date() const { return end ? end->date() : start.date(); }
  bool cancelled() const { return status == Status::Cancelled; }
};

// An item with its own copy of the shared part.
Item make_item(ItemText text, Kind kind, EventTime start);

json::Value to_json(const Item& item);
json::Value to_json(const std::vector<Item>& items);

// Appends the compact JSON text of `to_json(item)` (json/json.hpp
// `prewritten`), without building the value; false when one of its texts is
// not valid UTF-8, `out` then holding part of the item.
bool append_json(const Item& item, std::string& out);

}  // namespace calendar::item
