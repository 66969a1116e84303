/*
 * Keeps the subscribed calendar feeds: the list, a cache of events and status per feed, and a log
 * of syncs. Syncing takes two commands, with the download done by the caller in between:
 * `sync_due` picks the feeds from their cached statuses, and `sync_apply` merges one answer into
 * the cache and logs it. `feed_items` later expands the cached events into agenda items without
 * any download. Reading commands go through the forgiving `feeds` and `cached`, while `add` and
 * `remove` load the list through the strict `feeds_for_change`, so that a damaged list is not
 * overwritten with an empty one.
 */
#include "calendar/feeds.hpp"

#include <filesystem>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "calendar/feed/store.hpp"
#include "calendar/load.hpp"
#include "calendar/read.hpp"
#include "calendar/store.hpp"
#include "commands/toolkit.hpp"
#include "convert.hpp"
#include "engine/vault/session.hpp"

namespace engine::calendar::feeds {

namespace {

namespace sync = ::calendar::feed::sync;
namespace fstore = ::calendar::feed::store;
using ::calendar::time::EventTime;

json::Value optional_text(const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(nullptr); }

json::Value status_json(const sync::FeedStatus& st) {
  return json::Value{{"attempted_at", optional_text(st.attempted_at)}, {"error", optional_text(st.error)},
                     {"etag", optional_text(st.etag)},                 {"events", st.events},
                     {"fetched_at", optional_text(st.fetched_at)},     {"skipped", st.skipped}};
}

error::CommandError vault_failure(std::string message) { return error::CommandError::make("vault_error", message); }

error::CommandError not_found(std::string_view id) {
  return error::CommandError::make("not_found", fmt::format("no feed `{}`", id));
}

// `refresh_minutes` when it is a whole number from 0 up, held to 32 bits; a
// negative value counts as absent.
std::optional<std::uint32_t> refresh_param(const json::Value& params) {
  auto it = params.find("refresh_minutes");
  if (it == params.end() || !it->is_number_integer()) return std::nullopt;
  // Unsigned values are handled apart because the largest do not fit a signed 64-bit integer. Both
  // branches cap instead of wrapping: 5000000000 becomes 4294967295.
  if (it->is_number_unsigned())
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(it->get<std::uint64_t>(), UINT32_MAX));
  const std::int64_t v = it->get<std::int64_t>();
  if (v < 0) return std::nullopt;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(v, UINT32_MAX));
}

// Reads the caller's answer in a fixed order: `error` wins over `not_modified`, which wins over
// `text`. A `not_modified` of false is the same as leaving it out.
std::expected<sync::FetchOutcome, error::CommandError> answer_param(const json::Value& params) {
  if (auto e = params.find("error"); e != params.end() && e->is_string()) return sync::FetchFailed{e->get<std::string>()};
  if (auto n = params.find("not_modified"); n != params.end() && n->is_boolean() && n->get<bool>()) return sync::NotModified{};
  if (auto t = params.find("text"); t != params.end() && t->is_string()) {
    std::optional<std::string> etag;
    // The tag is optional and is read only along with new text.
    if (auto e = params.find("etag"); e != params.end() && e->is_string()) etag = e->get<std::string>();
    return sync::Fetched{t->get<std::string>(), std::move(etag)};
  }
  return std::unexpected(store::invalid("give `text`, `not_modified` or `error`"));
}

// The pointer leads into `list`, so it is valid only while that vector lives and is not changed.
const Feed* find(const std::vector<Feed>& list, std::string_view id) {
  for (const auto& f : list)
    if (f.id == id) return &f;
  return nullptr;
}

}  // namespace

std::vector<Feed> feeds(Session& s) {
  auto bytes = s.vault.read(kFeedsPath);
  if (!bytes) return {};
  return fstore::decode_feeds(*bytes).value_or(std::vector<Feed>{});
}

bool is_cache_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxCacheIdBytes) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

std::string cache_path(std::string_view id) { return fmt::format("{}/{}.json", kCacheFolder, id); }

CachedFeed cached(Session& s, std::string_view id) {
  if (!is_cache_id(id)) return {};
  auto bytes = s.vault.read(cache_path(id));
  if (!bytes) return {};
  return fstore::decode_cache(*bytes).value_or(CachedFeed{});
}

// Keeps apart two cases that plain readers treat alike: a missing file gives an empty optional and
// the change may start afresh, while a file that exists but cannot be read stops the change.
std::expected<std::optional<std::string>, error::CommandError> bytes_for_change(Session& s, std::string_view path) {
  auto bytes = s.vault.read(path);
  if (bytes) return std::optional<std::string>(std::move(*bytes));
  if (bytes.error().is_missing()) return std::optional<std::string>();
  return std::unexpected(
      vault_failure(fmt::format("vault: {} cannot be read, so it is left as it is: {}", path, bytes.error().message())));
}

error::CommandError not_valid(std::string_view path, std::string_view what) {
  return vault_failure(fmt::format("vault: {} is not a valid {}, so it is left as it is", path, what));
}

std::expected<std::vector<Feed>, error::CommandError> feeds_for_change(Session& s) {
  TRY_PARAM(bytes, bytes_for_change(s, kFeedsPath));
  // No file yet means no feeds yet, which lets the first `add` create the list.
  if (!bytes) return std::vector<Feed>{};
  auto list = fstore::decode_feeds(*bytes);
  if (!list) return std::unexpected(not_valid(kFeedsPath, "feed list"));
  return std::move(*list);
}

std::expected<void, error::CommandError> write_json(Session& s, std::string_view path, const std::string& text,
                                                    bool owner_only) {
  auto written = s.vault.write_private(path, text);
  if (!written) return std::unexpected(commands::command_error(error::from_vault(std::move(written.error()))));
  if (owner_only) {
    // A file made before (or by hand) may still be readable by others.
    if (auto where = s.vault.resolve(path)) {
      // The error code keeps `permissions` from throwing, and its value is not looked at: the text
      // is already written, so a failure here does not fail the command.
      std::error_code ec;
      std::filesystem::permissions(*where, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::replace, ec);
    }
  }
  return {};
}

std::expected<void, error::CommandError> write_feeds(Session& s, const std::vector<Feed>& list) {
  return write_json(s, kFeedsPath, fstore::encode_feeds(list), true);
}

std::expected<void, error::CommandError> write_cache(Session& s, std::string_view id, const CachedFeed& cache) {
  // The id becomes part of a path, so one with slashes or dots is refused before `cache_path`
  // could lead outside the cache folder.
  if (!is_cache_id(id))
    return std::unexpected(vault_failure(fmt::format("vault: the feed id `{}` cannot name a cache file", id)));
  return write_json(s, cache_path(id), fstore::encode_cache(cache), false);
}

// With "team" and "team-2" taken, base "team" fails at n = 2 and gives "team-3". The loop ends
// because the list is finite.
std::string unique_id(const std::vector<Feed>& list, const std::string& base) {
  std::string id = base;
  for (std::uint64_t n = 2; find(list, id); ++n) id = fmt::format("{}-{}", base, n);
  return id;
}

// Stands in for a download: address and tag are ignored, since the caller has already done the
// fetching.
sync::FetchOutcome Answer::fetch(std::string_view, const std::optional<std::string>&) {
  if (!outcome_) return sync::FetchFailed{"no answer"};
  sync::FetchOutcome out = std::move(*outcome_);
  // A moved-from optional still holds a value, so it must be emptied by hand. A second call then
  // reports "no answer" instead of handing out a hollow outcome.
  outcome_.reset();
  return out;
}

// A `now` that is present but cannot be parsed is an error and does not fall back to the real
// clock; a `now` that is not a string counts as absent.
std::expected<EventTime, error::CommandError> clock(const json::Value& params) {
  if (auto it = params.find("now"); params.is_object() && it != params.end() && it->is_string()) {
    auto t = EventTime::parse(it->get<std::string>());
    if (!t) return std::unexpected(store::invalid("`now`: " + t.error().message()));
    return *t;
  }
  auto at = read::now(params);
  if (!at) return std::unexpected(at.error());
  // Only date, hour and minute are carried over, so seconds are dropped.
  return EventTime::at(at->date(), static_cast<std::uint8_t>(at->hour()), static_cast<std::uint8_t>(at->minute()));
}

void feed_items(Session& s, templates::date::Date from, templates::date::Date to, std::vector<::calendar::item::Item>& items,
                std::vector<std::string>& skipped) {
  for (const auto& feed : feeds(s)) {
    const CachedFeed cache = cached(s, feed.id);
    for (std::size_t i = 0; i < cache.events.size(); ++i) {
      const auto& cached_event = cache.events[i];
      ::calendar::model::Event e = cached_event.event;
      // An event that names no calendar of its own appears under the feed's name.
      if (!e.calendar) e.calendar = feed.name;
      // The uid identifies the event, with its position in the cache as the fallback: the first
      // event of feed "team" without a uid becomes "feed:team:0". Such a positional id can change
      // when the cache is refreshed.
      const std::string id = fmt::format("feed:{}:{}", feed.id, cached_event.uid ? *cached_event.uid : std::to_string(i));
      auto expanded = load::expand_event(id, e, from, to);
      if (!expanded) {
        // One event that cannot be expanded is reported and passed over, so the rest of the feed
        // still shows.
        skipped.push_back(fmt::format("{}: {}", feed.name, expanded.error()));
        continue;
      }
      // Needed before `front()` below, which must not be called on an empty result.
      if (expanded->empty()) continue;
      // The text is copied so that `source` can be set, and all occurrences of the event then
      // share this one copy.
      auto text = std::make_shared<::calendar::item::ItemText>(*expanded->front().text);
      text->source = feed.id;
      for (auto& it : *expanded) {
        it.text = text;
        it.repeats = false;
        items.push_back(std::move(it));
      }
    }
  }
}

Result list(Session& s, const json::Value&) {
  json::Value out = json::Value::array();
  for (const auto& f : feeds(s))
    out.push_back(json::Value{{"id", f.id}, {"name", f.name}, {"refresh_minutes", f.refresh_minutes},
                              {"status", status_json(cached(s, f.id).status)}});
  const std::size_t count = out.size();
  return json::Value{{"count", count}, {"feeds", std::move(out)}};
}

Result add(Session& s, const json::Value& params) {
  TRY_PARAM(name, commands::text_param(params, "name"));
  TRY_PARAM(url, commands::text_param(params, "url"));
  auto feed = Feed::make(name, url, refresh_param(params));
  if (!feed) return std::unexpected(store::invalid(feed.error().message()));
  TRY_PARAM(list, feeds_for_change(s));
  // Checked before the push, so the list holds at most kMaxFeeds entries after an add.
  if (list.size() >= kMaxFeeds) return std::unexpected(store::invalid(fmt::format("at most {} feeds", kMaxFeeds)));
  // Must come before the push: the id names the cache file, and two feeds with the same id would
  // overwrite each other's events.
  feed->id = unique_id(list, feed->id);
  list.push_back(*feed);
  if (auto w = write_feeds(s, list); !w) return std::unexpected(w.error());
  return json::Value{{"id", feed->id}, {"name", feed->name}};
}

// Takes the feed off the list and then empties its cache. The cache file is overwritten with an
// empty value, not deleted.
Result remove(Session& s, const json::Value& params) {
  TRY_PARAM(id, commands::text_param(params, "id"));
  TRY_PARAM(list, feeds_for_change(s));
  const std::size_t before = list.size();
  std::erase_if(list, [&](const Feed& f) { return f.id == id; });
  // An unchanged size means no feed had this id, and the command ends before writing anything.
  if (list.size() == before) return std::unexpected(not_found(id));
  // The list is written first, so a failure here leaves both the feed and its cached events in
  // place.
  if (auto w = write_feeds(s, list); !w) return std::unexpected(w.error());
  // An id that names no cache file never had one to empty.
  if (is_cache_id(id))
    if (auto w = write_cache(s, id, CachedFeed{}); !w) return std::unexpected(w.error());
  return json::Value{{"removed", id}};
}

Result sync_due(Session& s, const json::Value& params) {
  TRY_PARAM(now, clock(params));
  const std::vector<Feed> list = feeds(s);
  // Each cache is read once: its status decides and gives the tag.
  std::map<std::string, sync::FeedStatus, std::less<>> statuses;
  // Every listed feed gets an entry, which is why `statuses.at` below cannot throw for a feed from
  // this list. An id that occurs twice is read once.
  for (const auto& f : list)
    if (!statuses.contains(f.id)) statuses.emplace(f.id, cached(s, f.id).status);
  // `force` is passed on to `due`; anything but a boolean leaves it false.
  bool force = false;
  if (auto it = params.find("force"); params.is_object() && it != params.end() && it->is_boolean()) force = it->get<bool>();
  json::Value out = json::Value::array();
  for (const Feed* f : sync::due(list, statuses, ::calendar::time::minute_stamp(now), force))
    out.push_back(json::Value{{"etag", optional_text(statuses.at(f->id).etag)}, {"id", f->id}, {"name", f->name}, {"url", f->url}});
  const std::size_t count = out.size();
  return json::Value{{"count", count}, {"feeds", std::move(out)}};
}

// Takes the result of one download, works out the feed's next cache from the old one, stores it
// and adds a line to the log. A failed download passes through here too, so that its error reaches
// the stored status.
Result sync_apply(Session& s, const json::Value& params) {
  TRY_PARAM(id, commands::text_param(params, "id"));
  const std::vector<Feed> list = feeds(s);
  // `feed` points into `list`, which is const and lives to the end of the function.
  const Feed* feed = find(list, id);
  if (!feed) return std::unexpected(not_found(id));
  TRY_PARAM(now, clock(params));
  TRY_PARAM(outcome, answer_param(params));
  // `write_cache` makes the same check, but doing it here refuses the id before any refresh work
  // is done.
  if (!is_cache_id(feed->id))
    return std::unexpected(vault_failure(fmt::format("vault: the feed id `{}` cannot name a cache file", feed->id)));
  Answer answer(std::move(outcome));
  // `refresh` expects something it can fetch from, so the ready answer is wrapped in `Answer`. It
  // also gets the old cache, which an answer without new events needs to build on.
  const CachedFeed next = sync::refresh(*feed, cached(s, feed->id), answer, now);
  if (auto w = write_cache(s, feed->id, next); !w) return std::unexpected(w.error());
  auto old = s.vault.read(kLogPath);
  std::optional<std::string_view> old_text;
  // The view borrows from `old`, which must stay alive until `append_log` has built the new text.
  // If the log cannot be read, the view stays empty and a new log begins.
  if (old) old_text = *old;
  const std::string log = fstore::append_log(old_text, sync::log_line(*feed, next.status, now));
  // The log is written after the cache, so a line in it stands for a result that was stored.
  if (auto w = write_json(s, kLogPath, log, false); !w) return std::unexpected(w.error());
  return json::Value{{"error", optional_text(next.status.error)},
                     {"events", next.status.events},
                     {"id", feed->id},
                     {"skipped", next.status.skipped}};
}

}  // namespace engine::calendar::feeds
