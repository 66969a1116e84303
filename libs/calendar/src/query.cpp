#include "calendar/query.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <unordered_map>

#include "civil.hpp"
#include "text/unicode.hpp"

namespace calendar::item {

namespace {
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

constexpr std::array<std::string_view, 5> kSortWords = {"date", "priority", "title", "linked_note", "created"};
constexpr std::array<std::string_view, 5> kGroupWords = {"none", "day", "week", "calendar", "tag"};
// The query object, the filter, a list, a single-key word.
constexpr std::size_t kQueryDepth = 4;

template <class T>
bool contains(const std::vector<T>& v, const T& x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

bool tag_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// high 0, medium 1, low 2.
int priority_rank(model::Priority p) { return 2 - static_cast<int>(p); }

// Compares two items on the primary key only; missing values are reported
// through `missing_a`/`missing_b` so they can go last in both directions.
struct Order {
  const Query& q;
  const std::vector<const Item*>& items;
  const std::vector<std::string>& lower_titles;

  // <0, 0, >0 on the primary key, the direction applied; items lacking the
  // value after every item that has one.
  int primary(std::size_t a, std::size_t b) const {
    const Item& x = *items[a];
    const Item& y = *items[b];
    auto with_missing = [&](bool hx, bool hy, auto cmp) -> int {
      if (hx != hy) return hx ? -1 : 1;
      if (!hx) return 0;
      int c = cmp();
      return q.descending ? -c : c;
    };
    auto sign = [](auto c) { return c < 0 ? -1 : c > 0 ? 1 : 0; };
    switch (q.sort) {
      case SortKey::Date: {
        int c = sign(x.start <=> y.start);
        return q.descending ? -c : c;
      }
      case SortKey::Priority:
        return with_missing(x.priority.has_value(), y.priority.has_value(),
                            [&] { return sign(priority_rank(*x.priority) - priority_rank(*y.priority)); });
      case SortKey::Title: {
        int c = sign(lower_titles[a].compare(lower_titles[b]));
        return q.descending ? -c : c;
      }
      case SortKey::LinkedNote:
        return with_missing(x.note().has_value(), y.note().has_value(),
                            [&] { return sign(x.note()->compare(*y.note())); });
      case SortKey::Created:
        return with_missing(x.created.has_value(), y.created.has_value(),
                            [&] { return sign(*x.created <=> *y.created); });
    }
    return 0;
  }

  bool operator()(std::size_t a, std::size_t b) const {
    if (int c = primary(a, b); c != 0) return c < 0;
    const Item& x = *items[a];
    const Item& y = *items[b];
    if (auto c = x.start <=> y.start; c != 0) return c < 0;
    return x.title() < y.title();
  }
};

void week_label(std::string& out, const EventTime& start, unsigned week_start) {
  const std::int64_t days = civil::days_of(start.date());
  const unsigned back = (civil::weekday_of(days) + 7 - week_start % 7) % 7;
  auto first = civil::date_of(days - back);
  time::append_date_text(out, first ? *first : start.date());
}

class Grouper {
 public:
  void add(std::string label, const Item& item) {
    auto [it, fresh] = index_.try_emplace(label, groups_.size());
    if (fresh) groups_.push_back(Group{std::move(label), {}});
    groups_[it->second].items.push_back(item);
  }
  std::vector<Group> take() { return std::move(groups_); }

 private:
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<Group> groups_;
};

}  // namespace

bool Filter::matches(const Item& it) const {
  if (!calendars.empty() && (!it.calendar() || !contains(calendars, *it.calendar()))) return false;
  if (!kinds.empty() && !contains(kinds, it.kind)) return false;
  if (!statuses.empty() && !contains(statuses, it.status.value_or(model::Status::Confirmed))) return false;
  if (!priorities.empty() && (!it.priority || !contains(priorities, *it.priority))) return false;
  if (!tags.empty()) {
    bool any = false;
    for (const auto& want : tags) {
      for (const auto& have : it.tags())
        if (tag_equal(want, have)) {
          any = true;
          break;
        }
      if (any) break;
    }
    if (!any) return false;
  }
  if (from && it.last_date() < from->date()) return false;
  if (to && to->date() < it.start.date()) return false;
  if (has_reminder && it.has_reminder != *has_reminder) return false;
  return true;
}

std::vector<Group> run_query(const std::vector<Item>& items, const Query& q, unsigned week_start) {
  std::vector<const Item*> kept;
  kept.reserve(items.size());
  for (const auto& it : items)
    if (q.filter.matches(it)) kept.push_back(&it);
  if (kept.empty()) return {};

  std::vector<std::string> lower_titles;
  if (q.sort == SortKey::Title) {
    lower_titles.reserve(kept.size());
    for (const Item* it : kept) lower_titles.push_back(text::to_lower(it->title()));
  }
  std::vector<std::size_t> order(kept.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (kept.size() > 1) std::stable_sort(order.begin(), order.end(), Order{q, kept, lower_titles});

  Grouper groups;
  std::string label;
  for (std::size_t i : order) {
    const Item& it = *kept[i];
    label.clear();
    switch (q.group) {
      case GroupKey::None: groups.add({}, it); break;
      case GroupKey::Day:
        time::append_date_text(label, it.start.date());
        groups.add(label, it);
        break;
      case GroupKey::Week:
        week_label(label, it.start, week_start);
        groups.add(label, it);
        break;
      case GroupKey::Calendar: groups.add(it.calendar().value_or(std::string{}), it); break;
      case GroupKey::Tag:
        if (it.tags().empty()) groups.add({}, it);
        for (const auto& t : it.tags()) groups.add(t, it);
        break;
    }
  }
  auto out = groups.take();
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

json::Value to_json(const Query& q) {
  const Filter& f = q.filter;
  json::Value filter = json::Value::object();
  filter["calendars"] = f.calendars;
  auto& kinds = filter["kinds"] = json::Value::array();
  for (auto k : f.kinds) kinds.push_back(std::string(item::word(k)));
  auto& statuses = filter["statuses"] = json::Value::array();
  for (auto s : f.statuses) statuses.push_back(std::string(model::word(s)));
  auto& priorities = filter["priorities"] = json::Value::array();
  for (auto p : f.priorities) priorities.push_back(std::string(model::word(p)));
  filter["tags"] = f.tags;
  filter["from"] = f.from ? json::Value(f.from->text()) : json::Value(nullptr);
  filter["to"] = f.to ? json::Value(f.to->text()) : json::Value(nullptr);
  filter["has_reminder"] = f.has_reminder ? json::Value(*f.has_reminder) : json::Value(nullptr);
  json::Value o = json::Value::object();
  o["filter"] = std::move(filter);
  o["sort"] = std::string(word(q.sort));
  o["descending"] = q.descending;
  o["group"] = std::string(word(q.group));
  return o;
}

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
  auto r = json::read_text(text, kQueryDepth, [&](const json::View& v) { return read(v, q); });
  if (!r) return std::unexpected(r.error());
  return q;
}

}  // namespace calendar::query
