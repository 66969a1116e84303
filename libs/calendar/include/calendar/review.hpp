// The week in review: the events that took place, the tasks done and open,
// the minutes of timed events and the notes the week's items point to.
//
// A pure function that never fails; the review owns copies of the items it
// lists (copies share their texts, calendar/item.hpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "calendar/item.hpp"
#include "json/json.hpp"

namespace calendar::review {

using item::Item;

struct Review {
  std::string week_start;
  std::vector<Item> events;
  std::vector<Item> tasks_done;
  std::vector<Item> tasks_open;
  std::uint32_t event_minutes = 0;
  std::vector<std::string> notes;
};

Review week_review(const std::vector<Item>& items, templates::date::Date first_day);

json::Value to_json(const Review& r);

}  // namespace calendar::review
