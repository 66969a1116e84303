/*
 * Sums up seven days starting at a given date: events, tasks split by done or open, total event
 * minutes and the notes mentioned. Items are selected, sorted by start and then sorted into the
 * lists in one pass, so the lists follow start order.
 */
#include "calendar/review.hpp"

#include <algorithm>
#include <limits>

namespace calendar::review {

Review week_review(const std::vector<Item>& items, templates::date::Date first_day) {
  // Near the end of the date range the sixth following day may not exist; the review then covers
  // the first day alone.
  auto last = first_day.add_days(6);
  const templates::date::Date last_day = last ? *last : first_day;

  std::vector<const Item*> week;
  // Keeps items that overlap the week, so one that began the Friday before and ends on the first
  // day is included.
  for (const auto& it : items)
    if (!(last_day < it.start.date()) && !(it.last_date() < first_day)) week.push_back(&it);
  std::stable_sort(week.begin(), week.end(), [](const Item* a, const Item* b) { return a->start < b->start; });

  Review r;
  r.week_start = time::date_text(first_day);
  std::uint64_t minutes = 0;
  for (const Item* it : week) {
    if (it->kind == item::Kind::Task) {
      (it->done ? r.tasks_done : r.tasks_open).push_back(*it);
    } else if (it->cancelled()) {
      // Leaves before the note is collected, so a cancelled event adds neither minutes nor a note.
      continue;
    } else {
      r.events.push_back(*it);
      if (it->start.is_timed() && it->end && it->end->is_timed()) {
        const std::int64_t len = time::minute_stamp(*it->end) - time::minute_stamp(it->start);
        // An event counts with its full length, even the part outside the week. The cap at each
        // step keeps the narrowing cast below lossless.
        if (len > 0) minutes = std::min<std::uint64_t>(minutes + static_cast<std::uint64_t>(len),
                                                       std::numeric_limits<std::uint32_t>::max());
      }
    }
    if (it->note() && std::find(r.notes.begin(), r.notes.end(), *it->note()) == r.notes.end())
      r.notes.push_back(*it->note());
  }
  r.event_minutes = static_cast<std::uint32_t>(minutes);
  return r;
}

json::Value to_json(const Review& r) {
  json::Value o = json::Value::object();
  o["week_start"] = r.week_start;
  o["events"] = item::to_json(r.events);
  o["tasks_done"] = item::to_json(r.tasks_done);
  o["tasks_open"] = item::to_json(r.tasks_open);
  o["event_minutes"] = r.event_minutes;
  o["notes"] = r.notes;
  return o;
}

}  // namespace calendar::review
