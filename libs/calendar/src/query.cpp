/*
 * Filters, sorts and groups calendar items for a query, and converts queries and their enum words
 * to and from JSON. run_query drops the items that fail Filter::matches, computes sort keys once
 * per kept item, sorts them with Order and feeds them in that order to Grouper, which copies them
 * into labelled groups. Until that copy, the keys and placements are pointers into the caller's
 * items. The JSON readers assign their output only on success, so a failed read leaves it as it
 * was.
 */
#include "calendar/query.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_map>

#include "civil.hpp"
#include "text/ascii.hpp"
#include "text/unicode.hpp"

namespace calendar::item {

namespace {
// A word's position is cast straight to Kind, so the list must stay in the order of the enum's
// values.
constexpr std::array<std::string_view, 2> kKindWords = {"event", "task"};
}

json::ReadResult read(const json::View& v, Kind& out) {
  std::size_t i = 0;
  auto r = json::read_enum(v, kKindWords, i);
  if (r) out = static_cast<Kind>(i);
  return r;
}

}  // namespace calendar::item

namespace calendar::query {

namespace {

// The position in these two lists is the enum value in both directions: read casts the index it
// found, and word indexes with the enum. A reordered list would silently change the meaning of
// stored queries.
constexpr std::array<std::string_view, 5> kSortWords = {"date", "priority", "title", "linked_note", "created"};
constexpr std::array<std::string_view, 5> kGroupWords = {"none", "day", "week", "calendar", "tag"};
// The query object, the filter, a list, a single-key word.
constexpr std::size_t kQueryDepth = 4;

template <class T>
bool contains(const std::vector<T>& v, const T& x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

// high 0, medium 1, low 2.
int priority_rank(model::Priority p) { return 2 - static_cast<int>(p); }

// One kept item with its order keys computed once: `primary` for the
// integer sort keys (the direction applied, a missing value after every
// present one), `start` for the first tie-break.
struct Keyed {
  std::int64_t primary = 0;
  std::int64_t start = 0;
  // Points into the vector given to run_query, so that vector must stay unchanged until the groups
  // are built.
  const Item* item = nullptr;
  const std::string* text = nullptr;  // title (folded) or note, for the text sort keys
};

// All-day dates before every time of their day; the day is the key divided
// by kStartKeysPerDay, rounded down.
constexpr std::int64_t kStartKeysPerDay = 1441;
// Day 10 all day gives 14410, 00:00 gives 14411 and 23:59 gives 15850, one below day 11 at 15851.
// With 1440 keys per day, 23:59 would collide with the next all-day date.
std::int64_t start_key(const EventTime& t) {
  return static_cast<std::int64_t>(t.date().to_days_since_epoch()) * kStartKeysPerDay + (t.is_timed() ? 1 + t.minute_of_day() : 0);
}

// Larger than any key a date or a priority can produce, so items without the value sort last. It
// is never negated for a descending sort, which would move them to the front.
constexpr std::int64_t kMissing = std::numeric_limits<std::int64_t>::max();

struct Order {
  const Query& q;

  // Negative when a comes first. A missing text sorts last in both directions because that test
  // returns before `descending` is looked at; two missing texts tie and fall through to the start
  // time. The integer keys already carry the direction, so they are compared as they are.
  int primary(const Keyed& a, const Keyed& b) const {
    auto sign = [](auto c) { return c < 0 ? -1 : c > 0 ? 1 : 0; };
    if (q.sort == SortKey::Title || q.sort == SortKey::LinkedNote) {
      if ((a.text != nullptr) != (b.text != nullptr)) return a.text ? -1 : 1;
      if (!a.text) return 0;
      const int c = sign(a.text->compare(*b.text));
      return q.descending ? -c : c;
    }
    return sign(a.primary <=> b.primary);
  }

  // The tie-breaks ignore `descending`: equal primary keys run from earlier to later start, then
  // by the title as stored, not folded.
  bool operator()(const Keyed& a, const Keyed& b) const {
    if (int c = primary(a, b); c != 0) return c < 0;
    if (a.start != b.start) return a.start < b.start;
    return a.item->title() < b.item->title();
  }
};

// The primary integer key of the date, priority and created orders.
std::int64_t primary_key(const Item& it, const Query& q) {
  // The direction is a sign on present values only. Descending priorities become 0 for high and -2
  // for low, so low comes first while kMissing still ends the list.
  const std::int64_t dir = q.descending ? -1 : 1;
  switch (q.sort) {
    case SortKey::Date: return dir * start_key(it.start);
    case SortKey::Priority: return it.priority ? dir * priority_rank(*it.priority) : kMissing;
    case SortKey::Created: return it.created ? dir * start_key(*it.created) : kMissing;
    case SortKey::Title:
    // Order compares Keyed::text for these two sorts and does not reach the integer key.
    case SortKey::LinkedNote: return 0;
  }
  return 0;
}

// Steps back to the latest day that starts a week. With Sunday as 0 and weeks starting on Monday
// (1), a Wednesday goes back (3 + 7 - 1) % 7 = 2 days and a Sunday goes back 6. Adding 7 first
// keeps the unsigned difference from wrapping.
std::int64_t week_first_day(std::int64_t days, unsigned week_start) {
  const std::int64_t first = days - (civil::weekday_of(days) + 7 - week_start % 7) % 7;
  // In the cut-off week at the very start of the calendar the first day does not exist, so the day
  // stands for itself. add_day dereferences the date it looks up and needs a day in range.
  return first < civil::kFirstDay ? days : first;
}

// Groups in the order their labels first appear. Day and week labels are
// found by their day number, other labels by their text. Placements are
// collected first so each group's list is allocated once.
class Grouper {
 public:
  void add_day(std::int64_t day, const Item& item) {
    // Sorted input often has runs of the same day, and the remembered group spares them a lookup.
    // The empty test is needed because last_day_ starts at 0, which is itself a valid day number.
    if (day != last_day_ || groups_.empty()) {
      auto [it, fresh] = by_day_.try_emplace(day, groups_.size());
      if (fresh) new_group(time::date_text(*civil::date_of(day)));
      last_day_ = day;
      last_ = it->second;
    }
    place(last_, item);
  }
  void add(const std::string& label, const Item& item) {
    // The map stores the index the next group will get, so new_group has to follow at once when
    // the label is new.
    auto [it, fresh] = by_label_.try_emplace(label, groups_.size());
    if (fresh) new_group(label);
    place(it->second, item);
  }
  // Copies the items and gives the groups away, so it is the last call on a Grouper. Placement
  // order is kept, which keeps the sort order inside each group.
  std::vector<Group> take() {
    for (std::size_t g = 0; g < groups_.size(); ++g) groups_[g].items.reserve(sizes_[g]);
    for (const auto& [g, item] : placed_) groups_[g].items.push_back(*item);
    return std::move(groups_);
  }

 private:
  void new_group(std::string label) {
    groups_.push_back(Group{std::move(label), {}});
    sizes_.push_back(0);
  }
  void place(std::size_t g, const Item& item) {
    // Counts in step with placed_, so that take can reserve the exact size.
    ++sizes_[g];
    placed_.emplace_back(g, &item);
  }

  std::unordered_map<std::int64_t, std::size_t> by_day_;
  std::unordered_map<std::string, std::size_t> by_label_;
  std::vector<Group> groups_;
  std::vector<std::size_t> sizes_;
  std::vector<std::pair<std::size_t, const Item*>> placed_;
  std::int64_t last_day_ = 0;
  std::size_t last_ = 0;
};

}  // namespace

// An empty list or unset field puts no limit on the item. Set fields must all hold, while within a
// list one match is enough.
bool Filter::matches(const Item& it) const {
  if (!calendars.empty() && (!it.calendar() || !contains(calendars, *it.calendar()))) return false;
  if (!kinds.empty() && !contains(kinds, it.kind)) return false;
  // An item without a status counts as confirmed, whereas one without a priority fails a priority
  // filter.
  if (!statuses.empty() && !contains(statuses, it.status.value_or(model::Status::Confirmed))) return false;
  if (!priorities.empty() && (!it.priority || !contains(priorities, *it.priority))) return false;
  if (!tags.empty()) {
    bool any = false;
    for (const auto& want : tags) {
      for (const auto& have : it.tags())
        if (text::ascii_iequals(want, have)) {
          any = true;
          break;
        }
      if (any) break;
    }
    if (!any) return false;
  }
  // Keeps items whose days overlap the range, both ends included, by date alone. An item from the
  // 3rd to the 5th passes a `from` of the 5th, and the time of day in `from` or `to` plays no
  // part.
  if (from && it.last_date() < from->date()) return false;
  if (to && to->date() < it.start.date()) return false;
  if (has_reminder && it.has_reminder != *has_reminder) return false;
  return true;
}

// Returns no groups at all when nothing matches, even for GroupKey::None.
std::vector<Group> run_query(const std::vector<Item>& items, const Query& q, unsigned week_start) {
  std::vector<Keyed> kept;
  std::vector<std::string> folded;
  kept.reserve(items.size());
  for (const auto& it : items) {
    if (!q.filter.matches(it)) continue;
    const std::int64_t start = start_key(it.start);
    // A date sort reuses the start key just computed instead of deriving it again.
    kept.push_back({q.sort == SortKey::Date ? (q.descending ? -start : start) : primary_key(it, q), start, &it, nullptr});
  }
  if (kept.empty()) return {};
  if (q.sort == SortKey::Title) {
    folded.reserve(kept.size());
    for (const auto& k : kept) folded.push_back(text::to_lower(k.item->title()));
    // Addresses are taken only after the last push_back, and `folded` must outlive the sort.
    for (std::size_t i = 0; i < kept.size(); ++i) kept[i].text = &folded[i];
  } else if (q.sort == SortKey::LinkedNote) {
    // An item without a note keeps a null text, which Order places last.
    for (auto& k : kept)
      if (k.item->note()) k.text = &*k.item->note();
  }
  // Stable, so items equal in key, start and title stay in the order the caller gave.
  if (kept.size() > 1) std::stable_sort(kept.begin(), kept.end(), Order{q});

  Grouper groups;
  const std::string none;
  for (const auto& k : kept) {
    const Item& it = *k.item;
    switch (q.group) {
      case GroupKey::None: groups.add(none, it); break;
      // The day comes from `start`, since `primary` may be negated or hold another key. Rounding
      // down matters before the epoch: 23:59 on day -1 has key -1, which plain division would put
      // in day 0. A multi-day item is listed under its first day only.
      case GroupKey::Day: groups.add_day(civil::floor_div(k.start, kStartKeysPerDay), it); break;
      case GroupKey::Week: groups.add_day(week_first_day(civil::floor_div(k.start, kStartKeysPerDay), week_start), it); break;
      case GroupKey::Calendar: groups.add(it.calendar() ? *it.calendar() : none, it); break;
      case GroupKey::Tag:
        if (it.tags().empty()) groups.add(none, it);
        // An item with several tags is copied into the group of each one.
        for (const auto& t : it.tags()) groups.add(t, it);
        break;
    }
  }
  auto out = groups.take();
  // Day and week groups keep the order in which the sorted items reached them; these two are
  // ordered by label instead. Items within a group are not moved.
  if ((q.group == GroupKey::Calendar || q.group == GroupKey::Tag) && out.size() > 1)
    std::stable_sort(out.begin(), out.end(), [](const Group& a, const Group& b) { return a.label < b.label; });
  return out;
}

std::string_view word(SortKey k) { return kSortWords[static_cast<std::size_t>(k)]; }
std::string_view word(GroupKey k) { return kGroupWords[static_cast<std::size_t>(k)]; }

json::Value to_json(const Group& g) {
  json::Value o = json::Value::object();
  o["label"] = g.label;
  o["items"] = item::to_json(g.items);
  return o;
}

namespace {

// Every key of the query, null for an unset `from`, `to` and `has_reminder`.
template <class Object>
Object query_object(const Query& q) {
  const Filter& f = q.filter;
  auto words = [](const auto& list, auto word_of) {
    Object a = Object::array();
    for (auto w : list) a.push_back(std::string(word_of(w)));
    return a;
  };
  Object filter = Object::object();
  filter["calendars"] = f.calendars;
  filter["kinds"] = words(f.kinds, [](item::Kind k) { return item::word(k); });
  filter["statuses"] = words(f.statuses, [](model::Status s) { return model::word(s); });
  filter["priorities"] = words(f.priorities, [](model::Priority p) { return model::word(p); });
  filter["tags"] = f.tags;
  filter["from"] = f.from ? Object(f.from->text()) : Object(nullptr);
  filter["to"] = f.to ? Object(f.to->text()) : Object(nullptr);
  filter["has_reminder"] = f.has_reminder ? Object(*f.has_reminder) : Object(nullptr);
  Object o = Object::object();
  o["filter"] = std::move(filter);
  o["sort"] = std::string(word(q.sort));
  o["descending"] = q.descending;
  o["group"] = std::string(word(q.group));
  return o;
}

}  // namespace

json::Value to_json(const Query& q) { return query_object<json::Value>(q); }
json::OrderedValue to_ordered_json(const Query& q) { return query_object<json::OrderedValue>(q); }

json::ReadResult read(const json::View& v, SortKey& out) {
  std::size_t i = 0;
  auto r = json::read_enum(v, kSortWords, i);
  if (r) out = static_cast<SortKey>(i);
  return r;
}

json::ReadResult read(const json::View& v, GroupKey& out) {
  std::size_t i = 0;
  auto r = json::read_enum(v, kGroupWords, i);
  if (r) out = static_cast<GroupKey>(i);
  return r;
}

json::ReadResult read(const json::View& v, Filter& out) {
  // Parsing into a local keeps a half-read filter out of the caller's object.
  Filter f;
  auto r = json::read_record(v, "Filter",
                             {json::defaulted("calendars", f.calendars), json::defaulted("kinds", f.kinds),
                              json::defaulted("statuses", f.statuses), json::defaulted("priorities", f.priorities),
                              json::defaulted("tags", f.tags), json::defaulted("from", f.from),
                              json::defaulted("to", f.to), json::defaulted("has_reminder", f.has_reminder)});
  if (r) out = std::move(f);
  return r;
}

json::ReadResult read(const json::View& v, Query& out) {
  Query q;
  auto r = json::read_record(v, "Query",
                             {json::defaulted("filter", q.filter), json::defaulted("sort", q.sort),
                              json::defaulted("descending", q.descending), json::defaulted("group", q.group)});
  if (r) out = std::move(q);
  return r;
}

std::expected<Query, json::ReadError> from_json(const json::Value& v) {
  Query q;
  json::ValueView view(v);
  auto r = read(view, q);
  if (!r) return std::unexpected(r.error());
  return q;
}

std::expected<Query, json::ReadError> from_json_text(std::string_view text) {
  Query q;
  // Uses the same read as from_json; `q` may be partly filled after an error, but then only the
  // error is returned.
  auto r = json::read_text(text, kQueryDepth, [&](const json::View& v) { return read(v, q); });
  if (!r) return std::unexpected(r.error());
  return q;
}

}  // namespace calendar::query
