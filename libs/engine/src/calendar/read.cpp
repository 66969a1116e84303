/*
 * Answers the read-only calendar commands with JSON. A command turns its parameters into dates
 * first, so a bad parameter returns an error before any note is read; then it loads the items of
 * those days, hands them to one calculation and writes the result. The date helpers build on each
 * other: the current moment gives today, today the default start of a window, and the start its
 * default end. The agenda can be written straight to text on the workers or built as a value, and
 * the first way falls back to the second.
 */
#include "calendar/read.hpp"
#include "calendar/store.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <fmt/format.h>

#include "calendar/free.hpp"
#include "calendar/query.hpp"
#include "calendar/quickadd.hpp"
#include "calendar/review.hpp"
#include "calendar/load.hpp"
#include "vault/spread.hpp"
#include "vault/daily.hpp"
#include "engine/prewritten.hpp"
#include "json/prewritten.hpp"
#include "engine/vault/session.hpp"

namespace engine::calendar::read {

namespace {

using store::invalid;

constexpr std::int32_t kDefaultWindowDays = 30;
constexpr std::int64_t kMaxNextLimit = 50;
constexpr std::int32_t kNextDays = 365;

// Evaluates `expr` once and returns its error from the enclosing function, or else binds `var` to
// the value held in `var_r`. It expands to several statements, so it cannot be the unbraced body
// of an `if` or a loop.
#define CAL_TRY(var, expr)                               \
  auto var##_r = (expr);                                 \
  if (!var##_r) return std::unexpected(var##_r.error()); \
  auto& var = *var##_r

// A date parameter given as text, else `fallback`.
std::expected<Date, error::CommandError> date_param(const json::Value& params, std::string_view name, Date fallback) {
  // A missing parameter and one that is not a string both give `fallback`, so a number is ignored,
  // not refused. Text goes to `parse_date`, whose error is passed on.
  if (!params.is_object()) return fallback;
  auto it = params.find(name);
  if (it == params.end() || !it->is_string()) return fallback;
  return vault::daily::parse_date(it->get<std::string>());
}

json::Value skipped_json(const std::vector<std::string>& skipped) { return json::Value(skipped); }

// The agenda as compact JSON text, for a caller that only prints it: the
// items are written on the workers, slice by slice, once to learn each
// slice's size and once into its place in the text, so that no value and no
// second copy of the text is made. None when a text is not UTF-8; the caller
// then builds the value, whose writing fails as it always did.
std::optional<json::Value> prewritten_agenda(Session& s, std::size_t count, Date from, Date to,
                                             const std::vector<::calendar::query::Group>& groups,
                                             const std::vector<std::string>& skipped) {
  // A slice never crosses from one group into the next: a group of 1100 items gives slices 0 to
  // 512, 512 to 1024 and 1024 to 1100, and an empty group gives none.
  constexpr std::size_t kSlice = 512;
  struct Slice {
    std::size_t group, begin, end;
    std::size_t size = 0, at = 0;
  };
  std::vector<Slice> slices;
  for (std::size_t g = 0; g < groups.size(); ++g)
    for (std::size_t b = 0; b < groups[g].items.size(); b += kSlice)
      slices.push_back(Slice{g, b, std::min(b + kSlice, groups[g].items.size())});
  std::atomic<bool> ok{true};
  auto write_slice = [&](const Slice& slice, std::string& out) {
    const auto& items = groups[slice.group].items;
    for (std::size_t i = slice.begin; i < slice.end; ++i) {
      if (i > slice.begin) out.push_back(',');
      if (!::calendar::item::append_json(items[i], out)) ok = false;
    }
  };
  // Each job changes only its own slice, so `slices` needs no lock. The text is dropped here and
  // only its length kept.
  engine::vault::spread::for_each(slices.size(), s.workers(), [&](std::size_t k) {
    std::string text;
    write_slice(slices[k], text);
    slices[k].size = text.size();
  });
  if (!ok) return std::nullopt;
  const std::string head = fmt::format(R"({{"count":{},"from":"{}","groups":[)", count, from_text(from));
  std::vector<std::string> labels(groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g)
    if (!json::append_string(labels[g], groups[g].label)) return std::nullopt;
  std::string tail = R"(],"skipped":[)";
  for (std::size_t i = 0; i < skipped.size(); ++i) {
    if (i > 0) tail.push_back(',');
    if (!json::append_string(tail, skipped[i])) return std::nullopt;
  }
  tail += fmt::format(R"(],"to":"{}"}})", from_text(to));
  // Each group is {"items":[...],"label":...}, parted by commas: laid out
  // once to measure, once to write everything but the slices.
  std::vector<std::uint8_t> text;
  // Walks the text from start to end and returns its length. Without `write` it only moves `at`,
  // since `text` is still empty then. Both passes must take the same path, or the second would not
  // fit the size found by the first.
  auto lay_out = [&](bool write) {
    std::size_t at = 0;
    auto put = [&](std::string_view t) {
      if (write) std::memcpy(text.data() + at, t.data(), t.size());
      at += t.size();
    };
    put(head);
    std::size_t k = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      if (g > 0) put(",");
      put(R"({"items":[)");
      for (bool first = true; k < slices.size() && slices[k].group == g; ++k, first = false) {
        if (!first) put(",");
        // Leaves a gap for the slice. After a head of 60 bytes the group's opening takes 10, so
        // the first slice is at 70; if it has 200 bytes, the comma is at 270 and the second slice
        // at 271.
        slices[k].at = at;
        at += slices[k].size;
      }
      put(R"(],"label":)");
      put(labels[g]);
      put("}");
    }
    put(tail);
    return at;
  };
  text.resize(lay_out(false));
  lay_out(true);
  engine::vault::spread::for_each(slices.size(), s.workers(), [&](std::size_t k) {
    std::string piece;
    piece.reserve(slices[k].size);
    write_slice(slices[k], piece);
    // The gaps do not overlap, so the workers can copy at the same time. A piece of another length
    // than measured would run into its neighbour or past the end, so it is not copied and the
    // whole text is given up.
    if (piece.size() != slices[k].size) ok = false;
    else std::memcpy(text.data() + slices[k].at, piece.data(), piece.size());
  });
  if (!ok) return std::nullopt;
  return json::prewritten(std::move(text));
}

}  // namespace

std::expected<templates::date::DateTime, error::CommandError> now(const json::Value& params) {
  CAL_TRY(offset, vault::daily::optional_integer(params, "utc_offset_minutes", 0));
  auto at = templates::date::DateTime::now_with_offset(offset);
  if (!at) return std::unexpected(invalid(at.error().message()));
  return *at;
}

std::expected<Date, error::CommandError> today(const json::Value& params) {
  CAL_TRY(at, now(params));
  return at.date();
}

std::expected<Date, error::CommandError> add_days(Date date, std::int32_t days) {
  auto d = date.add_days(days);
  if (!d) return std::unexpected(invalid(d.error().message()));
  return *d;
}

std::expected<std::pair<Date, Date>, error::CommandError> window(const json::Value& params) {
  CAL_TRY(day, today(params));
  CAL_TRY(from, date_param(params, "from", day));
  // The default end follows `from`, not today: from 1 March without a `to`, the window runs to 31
  // March, both included.
  CAL_TRY(fallback_to, add_days(from, kDefaultWindowDays));
  CAL_TRY(to, date_param(params, "to", fallback_to));
  if (to < from) return std::unexpected(invalid("`to` is before `from`"));
  if (to.to_days_since_epoch() - from.to_days_since_epoch() > kMaxWindowDays)
    return std::unexpected(invalid(fmt::format("the range may cover at most {} days", kMaxWindowDays)));
  return std::pair{from, to};
}

std::string from_text(Date date) { return ::calendar::time::date_text(date); }

Result agenda(Session& s, const json::Value& params) {
  CAL_TRY(range, window(params));
  json::Value query_json = json::Value::object();
  // Only these keys are passed on, and only when present, so that an absent one stays absent for
  // the query reader.
  for (const char* key : {"filter", "sort", "descending", "group"})
    if (params.is_object() && params.contains(key)) query_json[key] = params[key];
  auto query = ::calendar::query::from_json(query_json);
  if (!query) return std::unexpected(invalid("bad filter, sort or group: " + query.error().text()));
  auto loaded = load::load(s, range.first, range.second);
  auto groups = ::calendar::query::run_query(loaded.items, *query, static_cast<unsigned>(s.config.week_start));
  // The groups hold their own items: each list goes as soon as it is written.
  std::vector<::calendar::item::Item>().swap(loaded.items);
  // The groups are only read here, so when no text comes back they are still whole for the value
  // built below.
  if (registry::prewritten_result_wanted()) {
    std::size_t total = 0;
    for (const auto& g : groups) total += g.items.size();
    if (auto text = prewritten_agenda(s, total, range.first, range.second, groups, loaded.skipped)) return std::move(*text);
  }
  std::size_t count = 0;
  json::Value groups_json = json::Value::array();
  for (auto& g : groups) {
    count += g.items.size();
    // A year's agenda writes tens of thousands of items: on all workers.
    json::Value items = json::Value::array();
    auto& list = items.get_ref<json::Value::array_t&>();
    // Sized before the workers start, so each job fills its own element and the array never moves
    // under them.
    list.resize(g.items.size());
    engine::vault::spread::for_each(g.items.size(), s.workers(),
                                    [&](std::size_t i) { list[i] = ::calendar::item::to_json(g.items[i]); });
    std::vector<::calendar::item::Item>().swap(g.items);
    json::Value group = json::Value::object();
    group["items"] = std::move(items);
    group["label"] = std::move(g.label);
    groups_json.push_back(std::move(group));
  }
  json::Value out = json::Value::object();
  out["count"] = count;
  out["from"] = from_text(range.first);
  out["groups"] = std::move(groups_json);
  out["skipped"] = skipped_json(loaded.skipped);
  out["to"] = from_text(range.second);
  return out;
}

Result next(Session& s, const json::Value& params) {
  std::int64_t limit = 1;
  if (params.is_object() && params.contains("limit")) {
    const auto& v = params["limit"];
    // The type is tested first, so 2.5 or a string is refused before it is read as a number. The
    // unsigned comparison covers values too large for the signed type.
    if (!v.is_number_integer() || v.get<std::int64_t>() < 1 || v.get<std::int64_t>() > kMaxNextLimit ||
        (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(kMaxNextLimit)))
      return std::unexpected(invalid(fmt::format("`limit` must be from 1 to {}", kMaxNextLimit)));
    limit = v.get<std::int64_t>();
  }
  CAL_TRY(at, now(params));
  CAL_TRY(last, add_days(at.date(), kNextDays));
  auto loaded = load::load(s, at.date(), last);
  std::vector<::calendar::item::Item> taken;
  // The items are in order of start, so the first ones that pass are the nearest.
  for (const auto& it : loaded.items) {
    if (static_cast<std::int64_t>(taken.size()) >= limit) break;
    if (it.done) continue;
    // A timed item that began before now is passed over, and one starting at this very moment is
    // kept. An item without a time has nothing to compare, so today's untimed items stay.
    if (it.start.is_timed()) {
      auto start = templates::date::DateTime::make(it.start.date(), it.start.hour(), it.start.minute(), 0);
      if (start && *start < at) continue;
    }
    taken.push_back(it);
  }
  json::Value out = json::Value::object();
  out["count"] = taken.size();
  out["items"] = ::calendar::item::to_json(taken);
  out["skipped"] = skipped_json(loaded.skipped);
  return out;
}

Result free(Session& s, const json::Value& params) {
  CAL_TRY(day0, today(params));
  CAL_TRY(day, date_param(params, "day", day0));
  std::int32_t minutes[3] = {};
  const std::pair<const char*, std::int32_t> names[] = {{"start_minute", 540}, {"end_minute", 1080}, {"min_minutes", 30}};
  for (std::size_t i = 0; i < 3; ++i) {
    CAL_TRY(v, vault::daily::optional_integer(params, names[i].first, names[i].second));
    // Checked here because the values are cast to unsigned below, where -1 would become a huge
    // number.
    if (v < 0) return std::unexpected(invalid(fmt::format("`{}` must be 0 or more", names[i].first)));
    minutes[i] = v;
  }
  if (!(minutes[1] <= 1440 && minutes[0] < minutes[1]))
    return std::unexpected(invalid("`start_minute` must be before `end_minute`, which is at most 1440"));
  // The day before is loaded as well, so that an event from 23:00 to 10:00 the next morning is
  // among the items from which the free time is worked out.
  CAL_TRY(before, add_days(day, -1));
  auto loaded = load::load(s, before, day);
  auto slots = ::calendar::free::free_slots(loaded.items, day, static_cast<std::uint32_t>(minutes[0]),
                                            static_cast<std::uint32_t>(minutes[1]),
                                            static_cast<std::uint32_t>(minutes[2]));
  json::Value out = json::Value::object();
  out["day"] = from_text(day);
  out["slots"] = ::calendar::free::to_json(slots);
  return out;
}

Result conflicts_command(Session& s, const json::Value& params) {
  CAL_TRY(range, window(params));
  auto loaded = load::load(s, range.first, range.second);
  auto found = ::calendar::free::conflicts(loaded.items);
  json::Value list = json::Value::array();
  // The pairs are indexes into `loaded.items`, so that list must stay unchanged until they are
  // written.
  for (auto [a, b] : found.pairs)
    list.push_back(json::Value{{"a", ::calendar::item::to_json(loaded.items[a])},
                               {"b", ::calendar::item::to_json(loaded.items[b])}});
  json::Value out = json::Value::object();
  out["conflicts"] = std::move(list);
  out["count"] = found.pairs.size();
  out["skipped"] = skipped_json(loaded.skipped);
  if (found.truncated) out["truncated"] = true;
  return out;
}

Result year(Session& s, const json::Value& params) {
  CAL_TRY(y, vault::daily::optional_integer(params, "year", 0));
  auto first = Date::make(y, 1, 1);
  if (!first) return std::unexpected(invalid(first.error().message()));
  auto last = Date::make(y, 12, 31);
  if (!last) return std::unexpected(invalid(last.error().message()));
  auto loaded = load::load(s, *first, *last);
  auto counts = ::calendar::free::year_counts(loaded.items, y);
  json::Value levels = json::Value::array();
  // Turns a count into one of four levels: 0 and 1 stand for themselves, 2 and 3 give 2, and 4 or
  // more gives 3, so counts of 0, 1, 3 and 7 become 0, 1, 2 and 3.
  for (auto c : counts) levels.push_back(c == 0 ? 0 : c == 1 ? 1 : c <= 3 ? 2 : 3);
  json::Value out = json::Value::object();
  out["counts"] = counts;
  out["levels"] = std::move(levels);
  out["skipped"] = skipped_json(loaded.skipped);
  out["year"] = y;
  return out;
}

Result parse(Session&, const json::Value& params) {
  std::string phrase;
  if (params.is_object() && params.contains("text") && params["text"].is_string())
    phrase = params["text"].get<std::string>();
  else
    return std::unexpected(invalid("`text` must be a string"));
  CAL_TRY(day, today(params));
  auto event = ::calendar::quickadd::parse_quick(phrase, day);
  // A phrase that cannot be read has its own code, `unreadable`, apart from the error for a wrong
  // parameter.
  if (!event) return std::unexpected(error::CommandError::make("unreadable", event.error().message()));
  return json::Value{{"event", ::calendar::model::to_json(*event)}};
}

Result review(Session& s, const json::Value& params) {
  CAL_TRY(day0, today(params));
  CAL_TRY(day, date_param(params, "week", day0));
  const unsigned week_start = static_cast<unsigned>(s.config.week_start);
  const unsigned weekday = static_cast<unsigned>(day.weekday());
  // Goes back to the first day of the week that holds `day`. Adding 7 first keeps the unsigned
  // difference from wrapping: weekday 2 with a week start of 5 gives (2 + 7 - 5) % 7 = 4 days
  // back.
  CAL_TRY(first, add_days(day, -static_cast<std::int32_t>((weekday + 7 - week_start) % 7)));
  CAL_TRY(last, add_days(first, 6));
  auto loaded = load::load(s, first, last);
  auto r = ::calendar::review::week_review(loaded.items, first);
  json::Value out = json::Value::object();
  out["review"] = ::calendar::review::to_json(r);
  out["skipped"] = skipped_json(loaded.skipped);
  return out;
}

}  // namespace engine::calendar::read
