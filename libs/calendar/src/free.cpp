/*
 * Works out which stretches of a day are free, which items overlap, and how many items fall on
 * each day of a year. free_slots and conflicts look only at timed items with a timed end that
 * aren't cancelled, while year_counts takes items by their dates alone. The first two treat an end
 * as exclusive, so an item that ends when the next begins does not overlap it.
 */
#include "calendar/free.hpp"

#include <algorithm>
#include <limits>

#include "civil.hpp"

namespace calendar::free {

namespace {

constexpr std::uint32_t kDayMinutes = 1440;

// A timed moment as one number: days × 1440 + minute of the day.
std::int64_t moment(const time::EventTime& t) { return time::minute_stamp(t); }

}  // namespace

std::vector<Slot> free_slots(const std::vector<Item>& items, Date day, std::uint32_t first_minute,
                             std::uint32_t end_minute, std::uint32_t min_minutes) {
  const std::uint32_t win_start = std::min(first_minute, kDayMinutes);
  const std::uint32_t win_end = std::min(end_minute, kDayMinutes);

  std::vector<Slot> busy;
  for (const auto& it : items) {
    if (it.cancelled() || !it.start.is_timed() || !it.end || !it.end->is_timed()) continue;
    if (day < it.start.date() || it.end->date() < day) continue;
    // Clips the item to this day: one running from 22:00 the day before to 01:00 becomes 0 to 60.
    const std::uint32_t b = it.start.date() == day ? it.start.minute_of_day() : 0;
    const std::uint32_t e = it.end->date() == day ? it.end->minute_of_day() : kDayMinutes;
    if (e > b) busy.push_back({b, e});
  }
  std::sort(busy.begin(), busy.end(),
            [](const Slot& a, const Slot& b) { return a.start != b.start ? a.start < b.start : a.end < b.end; });

  std::vector<Slot> out;
  auto offer = [&](std::uint32_t from, std::uint32_t to) {
    if (win_end > from && to > from && to - from >= min_minutes) out.push_back({from, to});
  };
  // Everything before cursor is dealt with. With a window of 540 to 1020 and busy spans 600 to 660
  // and 630 to 700, the loop offers 540 to 600 and moves cursor to 660, then 700; the last call
  // offers 700 to 1020.
  std::uint32_t cursor = win_start;
  for (const auto& r : busy) {
    if (r.start > cursor) offer(cursor, std::min(r.start, win_end));
    // Takes the maximum because a short item inside a longer one ends earlier and must not pull
    // the cursor back.
    cursor = std::max(cursor, r.end);
  }
  offer(cursor, win_end);
  return out;
}

Conflicts conflicts(const std::vector<Item>& items) {
  struct Span {
    std::size_t pos;
    std::int64_t start;
    std::int64_t end;
  };
  std::vector<Span> spans;
  const std::size_t n = std::min(items.size(), kMaxConflictItems);
  for (std::size_t i = 0; i < n; ++i) {
    const Item& it = items[i];
    if (it.cancelled() || !it.start.is_timed() || !it.end || !it.end->is_timed()) continue;
    const std::int64_t s = moment(it.start), e = moment(*it.end);
    if (s < e) spans.push_back({i, s, e});
  }
  std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });

  Conflicts out;
  for (std::size_t a = 0; a < spans.size() && !out.truncated; ++a) {
    // The spans are sorted by start, so the first one that begins at or after this end rules out
    // the rest.
    for (std::size_t b = a + 1; b < spans.size() && spans[b].start < spans[a].end; ++b) {
      // Reached only when a further pair turns up, so exactly kMaxConflictPairs pairs do not set
      // truncated.
      if (out.pairs.size() == kMaxConflictPairs) {
        out.truncated = true;
        break;
      }
      out.pairs.emplace_back(std::min(spans[a].pos, spans[b].pos), std::max(spans[a].pos, spans[b].pos));
    }
  }
  std::sort(out.pairs.begin(), out.pairs.end());
  return out;
}

std::vector<std::uint32_t> year_counts(const std::vector<Item>& items, std::int32_t year) {
  if (year < templates::date::kMinYear || year > templates::date::kMaxYear) return {};
  const std::int64_t first = civil::days_from_civil(year, 1, 1);
  const std::int64_t size = templates::date::is_leap_year(year) ? 366 : 365;
  std::vector<std::uint32_t> counts(static_cast<std::size_t>(size), 0);
  for (const auto& it : items) {
    // Clamping cuts the item to the year: one from 30 December before it to 2 January gives 0 to
    // 1. An item wholly outside the year ends up with lo above hi and is not counted.
    const std::int64_t lo = std::max<std::int64_t>(civil::days_of(it.start.date()) - first, 0);
    const std::int64_t hi = std::min<std::int64_t>(civil::days_of(it.last_date()) - first, size - 1);
    for (std::int64_t d = lo; d <= hi; ++d) {
      auto& c = counts[static_cast<std::size_t>(d)];
      if (c < std::numeric_limits<std::uint32_t>::max()) ++c;
    }
  }
  return counts;
}

json::Value to_json(const std::vector<Slot>& slots) {
  json::Value a = json::Value::array();
  for (const auto& s : slots) a.push_back(json::Value{{"start", s.start}, {"end", s.end}});
  return a;
}

}  // namespace calendar::free
