// The text forms of the feed state files: the feed list, a feed's cache, the
// Google account's calendar list and the sync log.
//
// Writers give compact JSON (no spaces, no final line break) with the keys
// in field order; every text they give reads back to an equal value.
// Readers take the whole text of a file and give none when it is over
// `kMaxStateBytes`, not one JSON value of the record (whitespace around it
// allowed), has a wrong type anywhere, a missing required key, a key twice
// in one object or a number out of range: one bad entry spoils the whole
// file. Unknown keys are skipped; a record may also be the array of its
// values in field order. Callers decide what an unreadable file means.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/feed/sync.hpp"

namespace calendar::feed::store {

inline constexpr std::size_t kMaxStateBytes = 8388608;
inline constexpr std::size_t kMaxLogLines = 200;

// One calendar of the connected Google account.
struct GoogleCalendar {
  std::string id;
  std::string name;
  bool enabled = false;

  bool operator==(const GoogleCalendar&) const = default;
};

std::string encode_feeds(const std::vector<sync::Feed>& feeds);
std::optional<std::vector<sync::Feed>> decode_feeds(std::string_view text);

std::string encode_cache(const sync::CachedFeed& cache);
std::optional<sync::CachedFeed> decode_cache(std::string_view text);

// The object `{"calendars": [...]}`.
std::string encode_google(const std::vector<GoogleCalendar>& calendars);
std::optional<std::vector<GoogleCalendar>> decode_google(std::string_view text);

// The sync log after one more line: the old text (none when it could not be
// read or is over `kMaxStateBytes`) decoded lossily, cut at "\n" (a "\r"
// before it dropped), the line added, the last `kMaxLogLines` kept, each
// ended by "\n".
std::string append_log(std::optional<std::string_view> old, std::string_view line);

}  // namespace calendar::feed::store
