/*
 * Moves the calendar switches between a config record and its stored forms. One field list drives
 * the reading from a JSON-style view, and two writers give the inline TOML table and the JSON
 * object under the same four keys, so a new switch has to be added to all three functions.
 */
#include "engine/prefs/calendar_config.hpp"

namespace engine::prefs::calendar_config {

json::ReadResult read(const json::View& v, CalendarConfig& out) {
  CalendarConfig c;
  auto r = json::read_record(v, "CalendarConfig",
                             {
                                 json::defaulted("time_24h", c.time_24h),
                                 json::defaulted("week_numbers", c.week_numbers),
                                 json::defaulted("show_completed", c.show_completed),
                                 json::defaulted("tasks", c.tasks),
                             });
  // The fields were read into a local record, so a failed reading leaves `out` as it was.
  if (r) out = c;
  return r;
}

tomldoc::Item to_toml(const CalendarConfig& c) {
  auto t = tomldoc::Item::inline_table();
  t.set("time_24h", tomldoc::Item::boolean(c.time_24h));
  t.set("week_numbers", tomldoc::Item::boolean(c.week_numbers));
  t.set("show_completed", tomldoc::Item::boolean(c.show_completed));
  t.set("tasks", tomldoc::Item::boolean(c.tasks));
  return t;
}

json::Value to_json(const CalendarConfig& c) {
  return json::Value{{"time_24h", c.time_24h},
                     {"week_numbers", c.week_numbers},
                     {"show_completed", c.show_completed},
                     {"tasks", c.tasks}};
}

}  // namespace engine::prefs::calendar_config
