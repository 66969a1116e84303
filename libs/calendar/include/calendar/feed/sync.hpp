// Feeds and their refresh, free of files and commands: the feed record and
// its checks, feed ids, which feeds are due, the application of one fetch
// answer to a feed's cache, the redaction of feed addresses from error
// texts, and the line of the sync log.
//
// The engine never fetches: a `Fetch` hands `refresh` the one answer the
// desktop application gave. Nothing here fails except the two feed
// builders; `refresh` records every failure, redacted, in the status and
// keeps the previous events.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "calendar/error.hpp"
#include "calendar/feed/ics.hpp"
#include "calendar/time.hpp"

namespace calendar::feed::sync {

inline constexpr std::string_view kGooglePrefix = "google://calendar/";
inline constexpr std::size_t kMaxNameChars = 80;
inline constexpr std::size_t kMaxAddressBytes = 2048;
inline constexpr std::size_t kMaxCalendarIdBytes = 512;
inline constexpr std::uint32_t kMinRefresh = 5, kMaxRefresh = 10080, kDefaultRefresh = 60;
inline constexpr std::uint32_t kRetryMinutes = 15;
inline constexpr std::size_t kMaxSlugChars = 40;
inline constexpr std::size_t kMaxErrorChars = 200;
inline constexpr std::uint64_t kMaxSkippedCount = 100;

struct Feed {
  std::string id;
  std::string name;
  std::string url;
  std::uint32_t refresh_minutes = kDefaultRefresh;

  // An ICS feed: the name trimmed (1 to 80 characters), the address an
  // http(s) address (webcal:// becomes https://), refresh 5 to 10080
  // minutes (60 when absent), the id the slug of the name.
  static std::expected<Feed, error::Error> make(std::string_view name, std::string_view address,
                                                std::optional<std::uint32_t> refresh_minutes);
  // A followed Google calendar: address `google://calendar/{id}`, id
  // "google-" and the slug, refresh clamped into 5 to 10080.
  static std::expected<Feed, error::Error> google(std::string_view name, std::string_view calendar_id,
                                                  std::optional<std::uint32_t> refresh_minutes);

  bool is_google() const { return std::string_view(url).starts_with(kGooglePrefix); }
  bool operator==(const Feed&) const = default;
};

struct FeedStatus {
  std::optional<std::string> attempted_at;  // event time texts
  std::optional<std::string> fetched_at;
  std::optional<std::string> etag;
  std::optional<std::string> error;  // redacted, at most kMaxErrorChars characters
  std::uint64_t events = 0;
  std::uint64_t skipped = 0;

  bool operator==(const FeedStatus&) const = default;
};

// The empty cache (no events, the empty status) stands for a feed never
// refreshed.
struct CachedFeed {
  std::vector<ics::IcsEvent> events;
  FeedStatus status;

  bool operator==(const CachedFeed&) const = default;
};

struct Fetched {
  std::string text;
  std::optional<std::string> etag;
};
struct NotModified {};
struct FetchFailed {
  std::string message;
};
using FetchOutcome = std::variant<NotModified, Fetched, FetchFailed>;

// The source of one fetch answer.
class Fetch {
 public:
  virtual ~Fetch() = default;
  virtual FetchOutcome fetch(std::string_view address, const std::optional<std::string>& etag) = 0;
};

// Lower-cased, ASCII letters and digits kept, every other run one hyphen
// (none first or last), at most 40 characters; "feed" when nothing is left.
std::string slug(std::string_view name);

// Minutes since 1970-01-01 00:00 of the same wall clock; none when the text
// is absent or no event time.
std::optional<std::int64_t> minutes_of(const std::optional<std::string>& text);

// The due feeds, in list order: every one with `force`; else those never
// tried, or whose interval (at most 15 minutes after a failure) has passed.
std::vector<const Feed*> due(const std::vector<Feed>& feeds, const std::map<std::string, FeedStatus, std::less<>>& statuses,
                             std::int64_t now_minutes, bool force);

// Asks `source` once and gives the new cache.
CachedFeed refresh(const Feed& feed, const std::optional<CachedFeed>& previous, Fetch& source, const time::EventTime& now);

// The message with the address, its host and path, its path, its query
// pieces and values and its credentials replaced; at most 200 characters.
std::string redact(std::string_view message, std::string_view address);

// One compact JSON line (`at`, `error`, `events`, `feed`, `ok`, `skipped`).
std::string log_line(const Feed& feed, const FeedStatus& status, const time::EventTime& now);

}  // namespace calendar::feed::sync
