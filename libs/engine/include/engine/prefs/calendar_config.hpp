// The calendar display switches of the session configuration (`calendar`
// key). Every combination of the four switches is valid, so the record has
// no check and no repair. A plain value: copies are deep, equality is
// field by field.
#pragma once

#include "json/json.hpp"
#include "json/record.hpp"
#include "json/view.hpp"
#include "tomldoc/item.hpp"

namespace engine::prefs::calendar_config {

struct CalendarConfig {
  bool time_24h = true;
  bool week_numbers = false;
  bool show_completed = true;
  bool tasks = true;

  bool operator==(const CalendarConfig&) const = default;
};

// Reads a table/object (unknown keys skipped, missing keys default) or the
// positional array form; anything else fails "... expected struct
// CalendarConfig". `out` is replaced only on success.
json::ReadResult read(const json::View& v, CalendarConfig& out);
// Every key in field order, as an inline table.
tomldoc::Item to_toml(const CalendarConfig& c);
json::Value to_json(const CalendarConfig& c);

}  // namespace engine::prefs::calendar_config
