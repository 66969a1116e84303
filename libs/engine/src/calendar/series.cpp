/*
 * Carries an edit or deletion of a repeating event down to the notes that hold it, according to
 * the scope in `Target`. The whole-series scope changes or deletes one note; the narrower scopes
 * work on copies of the event, which either gain an exception or are divided by `cut`, and what
 * stays in the series is saved back to its note. In `edit` the changed part goes into a second
 * note through `create_then_rewrite`. The id, text and event of a `Target` must belong to the same
 * note, because rewrites start from that text.
 */
#include "calendar/series.hpp"

#include <fmt/format.h>

#include "calendar/file.hpp"
#include "calendar/load.hpp"
#include "calendar/recur.hpp"
#include "calendar/store.hpp"
#include "commands/toolkit.hpp"

namespace engine::calendar::series {

namespace {

using store::invalid;

// An event without a rule hands the parser an empty text, so the parser's answer decides; a
// refusal becomes `invalid_params`.
std::expected<::calendar::recur::Rule, error::CommandError> rule_of(const Event& e) {
  auto rule = ::calendar::recur::Rule::parse(e.repeat.value_or(std::string()));
  if (!rule) return std::unexpected(invalid(rule.error().message()));
  return *rule;
}

// Places the series' end relative to another start; an event without an end stays without one.
std::optional<EventTime> end_at(const Event& e, const EventTime& start) {
  return e.end ? load::shifted_end(e.start, *e.end, start) : std::nullopt;
}

// Creates `created` (already rendered) and then rewrites the series note;
// when the rewrite fails the created note goes again.
std::expected<Outcome, error::CommandError> create_then_rewrite(Session& s, const Target& t, const Event& fresh,
                                                                const std::string& series_text) {
  auto id = store::create_event(s, fresh);
  if (!id) return std::unexpected(id.error());
  if (auto saved = store::save_text(s, t.id, series_text); !saved) {
    // The rollback runs before the return, and the caller gets the rewrite's error, not the
    // outcome of the removal.
    store::discard_created(s, *id);
    return std::unexpected(saved.error());
  }
  return Outcome{{t.id}, {*id}, {}};
}

// Fields apply to the stored event, not to an occurrence, so a new `start` here moves the start of
// the series itself.
std::expected<Outcome, error::CommandError> edit_all(Session& s, const Target& t, const json::Value& fields) {
  auto changed = store::apply_fields(t.event, fields);
  if (!changed) return std::unexpected(changed.error());
  if (auto saved = store::save_event(s, t.id, t.text, *changed); !saved) return std::unexpected(saved.error());
  return Outcome{{t.id}, {}, {}};
}

std::expected<Outcome, error::CommandError> delete_all(Session& s, const Target& t) {
  if (auto gone = s.delete_note(t.id); !gone) return std::unexpected(commands::command_error(gone.error()));
  return Outcome{{}, {}, {t.id}};
}

Event with_exception(const Event& e, const EventTime& occurrence) {
  Event copy = e;
  copy.exceptions.push_back(occurrence);
  return copy;
}

}  // namespace

// Asks the rule for a window of one day and returns the rule's own occurrence. A time of day in
// `given` plays no part in the search; it shows up in the error text alone.
std::expected<EventTime, error::CommandError> target(const Event& event, const EventTime& given) {
  auto rule = rule_of(event);
  if (!rule) return std::unexpected(rule.error());
  auto list = rule->occurrences(event.start, event.exceptions, given.date(), given.date());
  if (!list) return std::unexpected(invalid(list.error().message()));
  if (list->empty()) return std::unexpected(invalid(fmt::format("{} is not an occurrence of this series", given.text())));
  return list->front();
}

std::expected<std::optional<std::pair<Event, Event>>, error::CommandError> cut(const Event& event,
                                                                               templates::date::Date day) {
  auto rule = rule_of(event);
  if (!rule) return std::unexpected(rule.error());
  auto split = rule->split(event.start, day);
  if (!split) {
    // A refused split on the first day is not an error: the empty result tells `edit` and
    // `delete_part` to treat the whole series.
    if (day == event.start.date()) return std::optional<std::pair<Event, Event>>{};
    return std::unexpected(invalid(split.error().message()));
  }
  Event head = event, tail = event;
  head.repeat = split->head.text();
  head.exceptions.clear();
  tail.exceptions.clear();
  // Each exception goes to exactly one side, and the cut day belongs to the tail. With a cut on
  // 2026-10-20, an exception on 10-13 stays in the head, while those on 10-20 and 10-27 go to the
  // tail.
  for (const auto& x : event.exceptions) (x.date() < day ? head : tail).exceptions.push_back(x);
  tail.start = split->tail_start;
  tail.end = end_at(event, split->tail_start);
  tail.repeat = split->tail.text();
  return std::optional(std::pair{std::move(head), std::move(tail)});
}

std::expected<Outcome, error::CommandError> edit(Session& s, const Target& t, const json::Value& fields) {
  if (t.scope == Scope::All) return edit_all(s, t, fields);
  if (!t.occurrence) return std::unexpected(invalid("`occurrence` is needed"));
  if (t.scope == Scope::This) {
    Event single = t.event;
    single.start = *t.occurrence;
    single.end = end_at(t.event, *t.occurrence);
    // The copy must lose its rule and exceptions, or the detached occurrence would repeat as a
    // series of its own.
    single.repeat.reset();
    single.exceptions.clear();
    // Fields go on last, so a changed `start` is measured from this occurrence and not from the
    // series' first day.
    auto changed = store::apply_fields(single, fields);
    if (!changed) return std::unexpected(changed.error());
    // Both texts are checked before anything is written.
    if (auto check = store::render(std::nullopt, *changed); !check) return std::unexpected(check.error());
    auto series_text = store::render(t.text, with_exception(t.event, *t.occurrence));
    if (!series_text) return std::unexpected(series_text.error());
    return create_then_rewrite(s, t, *changed, *series_text);
  }
  auto parts = cut(t.event, t.occurrence->date());
  if (!parts) return std::unexpected(parts.error());
  // Cutting at the first day leaves no head, so the existing note is edited and none is created.
  if (!*parts) return edit_all(s, t, fields);
  auto tail = store::apply_fields((*parts)->second, fields);
  if (!tail) return std::unexpected(tail.error());
  if (auto check = store::render(std::nullopt, *tail); !check) return std::unexpected(check.error());
  auto series_text = store::render(t.text, (*parts)->first);
  if (!series_text) return std::unexpected(series_text.error());
  return create_then_rewrite(s, t, *tail, *series_text);
}

std::expected<Outcome, error::CommandError> delete_part(Session& s, const Target& t) {
  if (t.scope == Scope::All) return delete_all(s, t);
  if (!t.occurrence) return std::unexpected(invalid("`occurrence` is needed"));
  if (t.scope == Scope::This) {
    // One write is enough here, so there is nothing to roll back: the occurrence vanishes by
    // becoming an exception.
    if (auto saved = store::save_event(s, t.id, t.text, with_exception(t.event, *t.occurrence)); !saved)
      return std::unexpected(saved.error());
    return Outcome{{t.id}, {}, {}};
  }
  auto parts = cut(t.event, t.occurrence->date());
  if (!parts) return std::unexpected(parts.error());
  if (!*parts) return delete_all(s, t);
  // Saving the head alone deletes the rest, since the tail is never written anywhere.
  if (auto saved = store::save_event(s, t.id, t.text, (*parts)->first); !saved) return std::unexpected(saved.error());
  return Outcome{{t.id}, {}, {}};
}

}  // namespace engine::calendar::series
