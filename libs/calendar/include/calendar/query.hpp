// Queries over agenda items: a filter, an order and a grouping.
//
// `run_query` never fails and never copies an item's texts: it orders
// references to the caller's items with a stable sort and places copies of
// the items (which share their texts, calendar/item.hpp) into groups found
// by a hash of their labels, so it runs in time linear in the items plus the
// sort. The readers take the object form (unknown keys skipped), a word as
// a single-key map, or the positional array form, with the typed-reader
// messages of json/record.hpp; the text reader refuses a key standing twice.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/item.hpp"
#include "json/record.hpp"

namespace calendar::query {

using item::Item;
using time::EventTime;

struct Filter {
  std::vector<std::string> calendars;
  std::vector<item::Kind> kinds;
  std::vector<model::Status> statuses;
  std::vector<model::Priority> priorities;
  std::vector<std::string> tags;
  std::optional<EventTime> from;
  std::optional<EventTime> to;
  std::optional<bool> has_reminder;

  bool matches(const Item& item) const;
  bool operator==(const Filter&) const = default;
};

enum class SortKey : std::uint8_t { Date, Priority, Title, LinkedNote, Created };
enum class GroupKey : std::uint8_t { None, Day, Week, Calendar, Tag };

struct Query {
  Filter filter;
  SortKey sort = SortKey::Date;
  bool descending = false;
  GroupKey group = GroupKey::None;
  bool operator==(const Query&) const = default;
};

struct Group {
  std::string label;
  std::vector<Item> items;
};

struct SavedFilter {
  std::string name;
  Query query;
  bool operator==(const SavedFilter&) const = default;
};

// `week_start`: the first day of the week, 0 for Sunday to 6 for Saturday.
std::vector<Group> run_query(const std::vector<Item>& items, const Query& query, unsigned week_start);

std::string_view word(SortKey k);
std::string_view word(GroupKey k);

json::Value to_json(const Group& group);
json::Value to_json(const Query& query);
// The same keys in field order, for files written as text.
json::OrderedValue to_ordered_json(const Query& query);

std::expected<Query, json::ReadError> from_json(const json::Value& v);
std::expected<Query, json::ReadError> from_json_text(std::string_view text);

// Typed readers, found by argument-dependent lookup from json/record.hpp.
json::ReadResult read(const json::View& v, Filter& out);
json::ReadResult read(const json::View& v, Query& out);
json::ReadResult read(const json::View& v, SortKey& out);
json::ReadResult read(const json::View& v, GroupKey& out);

}  // namespace calendar::query

namespace calendar::item {
json::ReadResult read(const json::View& v, Kind& out);
}  // namespace calendar::item
