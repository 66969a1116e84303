// Free time, conflicts and day counts over agenda items.
//
// Pure functions that never fail. `free_slots` lays the busy time of a
// day's timed items together and reports the gaps of a window; `conflicts`
// pairs overlapping timed items by their positions, looking at the first
// `kMaxConflictItems` items and stopping at `kMaxConflictPairs` pairs (then
// `truncated` is set), so its result stays small whatever the input;
// `year_counts` counts the items touching each day of a year.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "calendar/item.hpp"
#include "json/json.hpp"

namespace calendar::free {

using item::Item;
using templates::date::Date;

inline constexpr std::size_t kMaxConflictItems = 5000;
inline constexpr std::size_t kMaxConflictPairs = 10000;

// Minutes after midnight, 0 to 1440; start < end.
struct Slot {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  bool operator==(const Slot&) const = default;
};

std::vector<Slot> free_slots(const std::vector<Item>& items, Date day, std::uint32_t first_minute,
                             std::uint32_t end_minute, std::uint32_t min_minutes);

struct Conflicts {
  // Positions in the item list, the smaller first; sorted.
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  bool truncated = false;
};

Conflicts conflicts(const std::vector<Item>& items);

// 365 or 366 counts from 1 January; empty for a year outside -9999..9999.
std::vector<std::uint32_t> year_counts(const std::vector<Item>& items, std::int32_t year);

json::Value to_json(const std::vector<Slot>& slots);

}  // namespace calendar::free
