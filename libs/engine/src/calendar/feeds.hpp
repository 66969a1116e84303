// The feed commands and the feed state files they keep under `.vellumtide/`:
// the feed list, one cache per feed and the sync log.
//
// The engine never fetches: `calendar.sync_due` names the due feeds with
// their addresses (the only result that ever holds one), the desktop
// application fetches them and hands each answer to `calendar.sync_apply`.
//
// Readers never fail: a missing, unreadable, oversized or damaged file reads
// as the empty value, so the agenda always loads. A change never replaces a
// feed list that exists but does not read: it fails with `vault_error`
// naming the file. Cache files are named only from slug-shaped ids
// (`is_cache_id`); any other stored id reads as the empty cache and is never
// written. The feed list is kept owner-only (0600): private addresses carry
// secrets.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/feed/sync.hpp"
#include "calendar/item.hpp"
#include "engine/error.hpp"
#include "json/json.hpp"
#include "templates/date.hpp"

namespace engine::vault::session {
class Session;
}

namespace engine::calendar::feeds {

using Session = vault::session::Session;
using Result = std::expected<json::Value, error::CommandError>;
using ::calendar::feed::sync::CachedFeed;
using ::calendar::feed::sync::Feed;

inline constexpr std::string_view kFeedsPath = ".vellumtide/calendar-feeds.json";
inline constexpr std::string_view kCacheFolder = ".vellumtide/calendar-cache";
inline constexpr std::string_view kLogPath = ".vellumtide/calendar-sync.log";
inline constexpr std::size_t kMaxFeeds = 50;
inline constexpr std::size_t kMaxCacheIdBytes = 100;

// The stored feed list; empty on any failure.
std::vector<Feed> feeds(Session& s);
// A feed's cache; the empty cache on any failure.
CachedFeed cached(Session& s, std::string_view id);

// An id of ASCII lower-case letters, digits and hyphens, at most
// `kMaxCacheIdBytes`: the only ids that name a cache file.
bool is_cache_id(std::string_view id);
std::string cache_path(std::string_view id);

// The bytes of a state file a change is about to replace: none when it is
// missing, `vault_error` naming it when it exists and cannot be read.
std::expected<std::optional<std::string>, error::CommandError> bytes_for_change(Session& s, std::string_view path);
// `vault_error` for a state file that exists but does not read as `what`.
error::CommandError not_valid(std::string_view path, std::string_view what);
// The list for a change: `vault_error` when the file exists and cannot be
// read or is not a valid list.
std::expected<std::vector<Feed>, error::CommandError> feeds_for_change(Session& s);
std::expected<void, error::CommandError> write_feeds(Session& s, const std::vector<Feed>& list);
std::expected<void, error::CommandError> write_cache(Session& s, std::string_view id, const CachedFeed& cache);
// Writes `text` to a private state file, owner-only when `owner_only`.
std::expected<void, error::CommandError> write_json(Session& s, std::string_view path, const std::string& text,
                                                    bool owner_only);

// `base`, or "{base}-{n}" with the first n from 2 that no feed has.
std::string unique_id(const std::vector<Feed>& list, const std::string& base);

// The one answer of a `calendar.sync_apply`, handed over once.
class Answer final : public ::calendar::feed::sync::Fetch {
 public:
  explicit Answer(::calendar::feed::sync::FetchOutcome outcome) : outcome_(std::move(outcome)) {}
  ::calendar::feed::sync::FetchOutcome fetch(std::string_view address, const std::optional<std::string>& etag) override;

 private:
  std::optional<::calendar::feed::sync::FetchOutcome> outcome_;
};

// `now` as an event time, else the real clock shifted by
// `utc_offset_minutes` (UTC by default).
std::expected<::calendar::time::EventTime, error::CommandError> clock(const json::Value& params);

// The cached events of every feed in the window, with `source` the feed's
// id; messages "{feed name}: {message}" for events whose rule fails.
void feed_items(Session& s, templates::date::Date from, templates::date::Date to,
                std::vector<::calendar::item::Item>& items, std::vector<std::string>& skipped);

Result list(Session& s, const json::Value& params);
Result add(Session& s, const json::Value& params);
Result remove(Session& s, const json::Value& params);
Result sync_due(Session& s, const json::Value& params);
Result sync_apply(Session& s, const json::Value& params);

}  // namespace engine::calendar::feeds
