/*
 * Stores which Google calendars are switched on and mirrors that choice into the shared feed list.
 * A change reads the stored list strictly, builds and checks the new one, updates the feeds
 * through `follow` and writes the calendar list last. The feed list and the calendar list are
 * separate files, so that order decides what remains if a step fails. Disconnecting takes the same
 * path with an empty list.
 */
#include "calendar/google.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "calendar/error.hpp"
#include "calendar/feeds.hpp"
#include "calendar/store.hpp"
#include "engine/vault/session.hpp"

namespace engine::calendar::google {

namespace {

namespace sync = ::calendar::feed::sync;
namespace fstore = ::calendar::feed::store;

// Tells three cases apart: a read error is passed on, an absent value inside a successful read
// means nothing is stored yet, and bytes that do not decode are an error.
std::expected<std::vector<GoogleCalendarState>, error::CommandError> state_for_change(Session& s) {
  auto bytes = feeds::bytes_for_change(s, kStatePath);
  if (!bytes) return std::unexpected(bytes.error());
  if (!*bytes) return std::vector<GoogleCalendarState>{};
  auto list = fstore::decode_google(**bytes);
  if (!list) return std::unexpected(feeds::not_valid(kStatePath, "calendar list"));
  return std::move(*list);
}

std::expected<void, error::CommandError> write_state(Session& s, const std::vector<GoogleCalendarState>& list) {
  return feeds::write_json(s, kStatePath, fstore::encode_google(list), true);
}

// Builds the full replacement list from the request, using `stored` only to fill in missing on/off
// flags. The first entry without a non-empty string `id` fails the whole request.
std::expected<std::vector<GoogleCalendarState>, error::CommandError> read_calendars(
    const json::Value& given, const std::vector<GoogleCalendarState>& stored) {
  std::vector<GoogleCalendarState> out;
  std::set<std::string, std::less<>> seen;
  for (const auto& e : given) {
    auto id = e.is_object() ? e.find("id") : e.end();
    if (!e.is_object() || id == e.end() || !id->is_string() || id->get_ref<const std::string&>().empty())
      return std::unexpected(store::invalid("each calendar needs an `id`"));
    GoogleCalendarState c;
    c.id = id->get<std::string>();
    auto name = e.find("name");
    // A missing or non-string name falls back to the id, and either one is cut to `kMaxNameChars`.
    c.name = std::string(::calendar::error::first_chars(
        name != e.end() && name->is_string() ? name->get_ref<const std::string&>() : c.id, sync::kMaxNameChars));
    if (auto enabled = e.find("enabled"); enabled != e.end() && enabled->is_boolean()) {
      c.enabled = enabled->get<bool>();
    } else {
      // Without a boolean `enabled`, the calendar keeps its stored setting, and one not stored
      // before starts switched off.
      auto was = std::find_if(stored.begin(), stored.end(), [&](const auto& x) { return x.id == c.id; });
      c.enabled = was != stored.end() && was->enabled;
    }
    // The first entry for an id wins. Later ones are still validated but dropped, so the result
    // can be shorter than the request.
    if (seen.insert(c.id).second) out.push_back(std::move(c));
  }
  return out;
}

}  // namespace

std::vector<GoogleCalendarState> google_state(Session& s) {
  auto bytes = s.vault.read(kStatePath);
  if (!bytes) return {};
  return fstore::decode_google(*bytes).value_or(std::vector<GoogleCalendarState>{});
}

std::expected<void, error::CommandError> follow(Session& s, const std::vector<GoogleCalendarState>& calendars) {
  auto list = feeds::feeds_for_change(s);
  if (!list) return std::unexpected(list.error());
  // These views point into the ids held by `calendars`, which must stay unchanged while the set is
  // in use.
  std::set<std::string_view> enabled;
  for (const auto& c : calendars)
    if (c.enabled) enabled.insert(c.id);
  // Holds copies of the ids, because the feeds are erased next and the ids are needed again to
  // empty the caches.
  std::vector<std::string> dropped;
  // A Google feed's url is `kGooglePrefix` followed by the calendar id, so cutting the prefix
  // gives the id to look up. Feeds of other kinds are never dropped.
  for (const auto& f : *list)
    if (f.is_google() && !enabled.contains(std::string_view(f.url).substr(sync::kGooglePrefix.size()))) dropped.push_back(f.id);
  std::erase_if(*list, [&](const sync::Feed& f) { return std::find(dropped.begin(), dropped.end(), f.id) != dropped.end(); });
  for (const auto& c : calendars) {
    if (!c.enabled) continue;
    const std::string url = std::string(sync::kGooglePrefix) + c.id;
    // A calendar already followed keeps its feed as it is, including its id and name, so repeating
    // the call adds no second feed.
    if (std::any_of(list->begin(), list->end(), [&](const sync::Feed& f) { return f.url == url; })) continue;
    auto feed = sync::Feed::google(c.name, c.id, std::nullopt);
    if (!feed) return std::unexpected(store::invalid(feed.error().message()));
    // Checked against the list as it grows, so feeds added earlier in this loop count too.
    feed->id = feeds::unique_id(*list, feed->id);
    list->push_back(std::move(*feed));
  }
  // The list is saved before any cache is emptied, so if this write fails the caches still match
  // the old list.
  if (auto w = feeds::write_feeds(s, *list); !w) return std::unexpected(w.error());
  for (const auto& id : dropped) {
    if (!feeds::is_cache_id(id)) continue;
    if (auto w = feeds::write_cache(s, id, feeds::CachedFeed{}); !w) return std::unexpected(w.error());
  }
  return {};
}

Result state_command(Session& s, const json::Value&) {
  json::Value out = json::Value::array();
  for (const auto& c : google_state(s)) out.push_back(json::Value{{"enabled", c.enabled}, {"id", c.id}, {"name", c.name}});
  return json::Value{{"calendars", std::move(out)}};
}

Result calendars_command(Session& s, const json::Value& params) {
  auto given = params.find("calendars");
  if (!params.is_object() || given == params.end() || !given->is_array())
    return std::unexpected(store::invalid("`calendars` must be a list"));
  // Counts the entries as sent, before duplicates are dropped.
  if (given->size() > kMaxCalendars) return std::unexpected(store::invalid(fmt::format("at most {} calendars", kMaxCalendars)));
  auto stored = state_for_change(s);
  if (!stored) return std::unexpected(stored.error());
  auto list = read_calendars(*given, *stored);
  if (!list) return std::unexpected(list.error());
  // Counted after stored flags are merged in: 5 calendars sent as on plus 27 that keep their
  // stored on setting make 32, over the limit of 30.
  const auto on = static_cast<std::size_t>(std::count_if(list->begin(), list->end(), [](const auto& c) { return c.enabled; }));
  if (on > kMaxEnabled)
    return std::unexpected(store::invalid(fmt::format("at most {} calendars can be on at once", kMaxEnabled)));
  // Calendars left out of the request lose their feeds as well, since the new list replaces the
  // stored one entirely.
  if (auto f = follow(s, *list); !f) return std::unexpected(f.error());
  if (auto w = write_state(s, *list); !w) return std::unexpected(w.error());
  return json::Value{{"count", list->size()}, {"enabled", on}};
}

Result disconnect_command(Session& s, const json::Value&) {
  // The stored list itself is not used. Reading it makes a damaged file stop the command before
  // any feed is dropped.
  if (auto stored = state_for_change(s); !stored) return std::unexpected(stored.error());
  // With no calendars given, none is enabled, so every Google feed is dropped.
  if (auto f = follow(s, {}); !f) return std::unexpected(f.error());
  if (auto w = write_state(s, {}); !w) return std::unexpected(w.error());
  return json::Value{{"disconnected", true}};
}

}  // namespace engine::calendar::google
