/*
 * Applies one change, or a deletion, to a list of event notes named by path. Both commands load
 * every note through `events` first, so a bad path ends the call before a write. A change then
 * runs in passes: `changed` builds each new event from a copy, `store::render` turns it into text,
 * and saving starts once the whole list has got through. Without `confirm` the call stops after
 * those checks and reports the count.
 */
#include "calendar/bulk.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "calendar/recur.hpp"
#include "commands/toolkit.hpp"
#include "text/unicode.hpp"

namespace engine::calendar::bulk {

namespace {

using store::invalid;
using ::calendar::time::EventTime;
using templates::date::Date;

constexpr std::string_view kRange = "a moved date must lie between 0000-01-01 and 9999-12-31";

// The year test is for results that `add_days` itself accepts but that lie before year 0.
std::expected<Date, error::CommandError> moved_date(Date d, std::int32_t days) {
  auto m = d.add_days(days);
  if (!m) return std::unexpected(invalid(m.error().message()));
  if (m->year() < 0) return std::unexpected(invalid(std::string(kRange)));
  return *m;
}

std::expected<EventTime, error::CommandError> moved(const EventTime& t, std::int32_t days) {
  auto d = moved_date(t.date(), days);
  if (!d) return std::unexpected(d.error());
  return t.on(*d);
}

// The series' rule moved by `days`: UNTIL by the same days, weekly days
// turned; a weekly rule with an interval whose listed day would cross into
// the next week cannot be moved.
std::expected<std::string, error::CommandError> moved_rule(const std::string& text, std::int32_t days) {
  auto rule = ::calendar::recur::Rule::parse(text);
  if (!rule) return std::unexpected(invalid(rule.error().message()));
  if (rule->until) {
    auto u = moved_date(*rule->until, days);
    if (!u) return std::unexpected(u.error());
    rule->until = *u;
  }
  // `turn` is the shift taken forward, 0 to 6, and `step` its size within a week: for -10 days
  // they are 4 and 3. The widening comes before the negation, since the lowest 32-bit value has no
  // positive counterpart. A shift by whole weeks gives a turn of 0 and leaves the listed days
  // alone.
  const int turn = ((days % 7) + 7) % 7;
  const int step = static_cast<int>((days < 0 ? -static_cast<std::int64_t>(days) : days) % 7);
  if (turn != 0 && !rule->byday.empty()) {
    for (auto& d : rule->byday) {
      // Weeks run Monday to Sunday: a day pushed past either end lands in
      // another week, which only an every-week rule can follow.
      const int monday_index = (static_cast<int>(d) + 6) % 7;
      // Friday has index 4: 3 days on gives 7 and crosses, 2 days on gives 6, Sunday, and stays in
      // its week.
      const bool crosses = days > 0 ? monday_index + step >= 7 : monday_index - step < 0;
      if (rule->interval > 1 && crosses)
        return std::unexpected(invalid(fmt::format(
            "moving this series by {} days would carry {} into another week of its every-{}-weeks rule",
            days, ::calendar::recur::day_code(d), rule->interval)));
      d = static_cast<templates::date::Weekday>((static_cast<int>(d) + turn) % 7);
    }
  }
  return rule->text();
}

// Missing, non-text and blank values all come back empty, so callers have one case to test.
std::string trimmed_text(const json::Value& params, std::string_view name) {
  if (!params.is_object() || !params.contains(name) || !params[name].is_string()) return {};
  return std::string(text::trim(params[name].get<std::string>()));
}

bool confirmed(const json::Value& params) {
  return params.is_object() && params.contains("confirm") && params["confirm"] == true;
}

// The count is of distinct notes, including one the change leaves as it was, such as a note that
// already has the tag.
json::Value result(const std::vector<store::Loaded>& list, bool applied) {
  json::Value paths = json::Value::array();
  for (const auto& l : list) paths.push_back(l.id);
  return json::Value{{"affected", list.size()}, {"applied", applied}, {"paths", std::move(paths)}};
}

}  // namespace

// The size limit counts the list as sent, before repeats are dropped.
std::expected<std::vector<store::Loaded>, error::CommandError> events(Session& s, const json::Value& params) {
  if (!params.is_object() || !params.contains("ids") || !params["ids"].is_array())
    return std::unexpected(invalid("`ids` must be a list"));
  const auto& ids = params["ids"];
  if (ids.empty() || ids.size() > kMaxIds)
    return std::unexpected(invalid(fmt::format("`ids` must hold 1 to {} paths", kMaxIds)));
  std::vector<store::Loaded> out;
  for (const auto& v : ids) {
    if (!v.is_string()) return std::unexpected(invalid("`ids` must hold text"));
    const std::string path(text::trim(v.get<std::string>()));
    // A repeat would be counted and saved twice; the first mention keeps its place.
    if (std::any_of(out.begin(), out.end(), [&](const store::Loaded& l) { return l.id == path; })) continue;
    auto loaded = store::load_event(s, path);
    if (!loaded) return std::unexpected(loaded.error());
    out.push_back(std::move(*loaded));
  }
  return out;
}

std::expected<store::Event, error::CommandError> changed(const store::Event& event, const json::Value& params) {
  const std::string action = params.is_object() && params.contains("action") && params["action"].is_string()
                                 ? params["action"].get<std::string>()
                                 : std::string();
  store::Event e = event;
  if (action == "move") {
    const auto* days = params.contains("days") ? &params["days"] : nullptr;
    const bool whole = days && days->is_number_integer();
    // A missing or non-integer value becomes 3661, just past the limit, so the range check below
    // refuses it too. Unsigned values are capped before the cast: 18446744073709551615 would
    // otherwise turn into -1 and pass as a move one day back.
    const std::int64_t n = !whole                      ? kMaxDays + 1
                           : days->is_number_unsigned() ? static_cast<std::int64_t>(std::min<std::uint64_t>(days->get<std::uint64_t>(), kMaxDays + 1))
                                                        : days->get<std::int64_t>();
    if (n < -kMaxDays || n > kMaxDays)
      return std::unexpected(invalid(fmt::format("`days` must be a whole number within {}", kMaxDays)));
    const auto d = static_cast<std::int32_t>(n);
    auto start = moved(e.start, d);
    if (!start) return std::unexpected(start.error());
    e.start = *start;
    if (e.end) {
      auto end = moved(*e.end, d);
      if (!end) return std::unexpected(end.error());
      e.end = *end;
    }
    for (auto& x : e.exceptions) {
      auto m = moved(x, d);
      if (!m) return std::unexpected(m.error());
      x = *m;
    }
    // A move by 0 days keeps the rule's text as written, since `moved_rule` writes it out anew
    // from its parsed form.
    if (e.repeat && d != 0) {
      auto rule = moved_rule(*e.repeat, d);
      if (!rule) return std::unexpected(rule.error());
      e.repeat = *rule;
    }
    return e;
  }
  if (action == "tag" || action == "untag") {
    const std::string tag = trimmed_text(params, "tag");
    if (tag.empty()) return std::unexpected(invalid("`tag` is needed"));
    if (action == "tag") {
      if (std::find(e.tags.begin(), e.tags.end(), tag) == e.tags.end()) e.tags.push_back(tag);
    } else {
      // Removes each copy of the tag; an event without it passes unchanged, not as an error.
      std::erase(e.tags, tag);
    }
    return e;
  }
  if (action == "calendar") {
    const std::string name = trimmed_text(params, "calendar");
    if (name.empty()) return std::unexpected(invalid("`calendar` is needed"));
    e.calendar = name;
    return e;
  }
  return std::unexpected(invalid("`action` must be move, tag, untag or calendar"));
}

Result bulk(Session& s, const json::Value& params) {
  TRY_PARAM(list, events(s, params));
  std::vector<std::string> texts;
  texts.reserve(list.size());
  for (const auto& l : list) {
    TRY_PARAM(e, changed(l.event, params));
    // Rendered and checked now, so no save can be refused half-way.
    TRY_PARAM(text, store::render(l.text, e));
    texts.push_back(std::move(text));
  }
  // A trial call gets this far, so it meets the same refusals of the change as a confirmed one.
  if (!confirmed(params)) return result(list, false);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (auto saved = store::save_text(s, list[i].id, texts[i]); !saved) {
      // If the third save fails, the first two notes get their loaded text back; the caller is
      // told of the failed save, whatever these restores return.
      for (std::size_t j = 0; j < i; ++j) (void)store::save_text(s, list[j].id, list[j].text);
      return std::unexpected(saved.error());
    }
  }
  return result(list, true);
}

// Notes go one at a time, with no restoring step: a failure ends the loop with the earlier ones
// already deleted.
Result bulk_delete(Session& s, const json::Value& params) {
  TRY_PARAM(list, events(s, params));
  if (!confirmed(params)) return result(list, false);
  for (const auto& l : list)
    if (auto gone = s.delete_note(l.id); !gone) return commands::failed(gone.error());
  return result(list, true);
}

}  // namespace engine::calendar::bulk
