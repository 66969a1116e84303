/*
 * Builds validated feed descriptions, decides which feeds are due for a fetch and folds each fetch
 * result into the cached copy. Feed::make and Feed::google produce the Feed that the rest works
 * on; due picks feeds by their stored status, and refresh fetches one and lets Apply update a copy
 * of its cache. Apart from the attempt time, a fetch or parse failure changes only the error, so
 * earlier events stay usable. Error text goes through redact before it is stored in the status,
 * and log_line reads it from there.
 */
#include "calendar/feed/sync.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "calendar/feed/google.hpp"
#include "json/json.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace calendar::feed::sync {

namespace {

constexpr std::string_view kFeedMark = "<feed>";
constexpr std::string_view kRedacted = "<redacted>";
constexpr std::size_t kMinQueryBytes = 4;
constexpr std::size_t kMinCredentialBytes = 3;
constexpr std::size_t kMinPathBytes = 8;

error::Error fail(std::string reason) { return error::Error::invalid_file(std::move(reason)); }

// Counts decoded characters, not bytes. A decode length of 0 still advances one byte, so the loop
// ends on malformed input too.
std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < s.size(); ++n) {
    auto d = text::decode_at(s, pos);
    pos += d.len == 0 ? 1 : d.len;
  }
  return n;
}

bool has_space_or_control(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    auto d = text::decode_at(s, pos);
    pos += d.len == 0 ? 1 : d.len;
    if (d.cp <= 0x20 || (d.cp >= 0x7f && d.cp <= 0x9f) || text::is_white_space(d.cp)) return true;
  }
  return false;
}

std::expected<std::string, error::Error> checked_name(std::string_view name) {
  const std::string_view n = text::trim(name);
  if (n.empty() || char_count(n) > kMaxNameChars)
    return std::unexpected(fail(fmt::format("a feed name is 1 to {} characters", kMaxNameChars)));
  return std::string(n);
}

// Works in one pass into a new string and does not rescan what it inserted, so a replacement that
// contains the search text can't loop. Replacing "ab" with "X" in "abcab" gives "XcX".
void replace_all(std::string& text, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  std::string out;
  std::size_t pos = 0;
  for (std::size_t hit; (hit = text.find(what, pos)) != std::string::npos; pos = hit + what.size())
    out.append(text, pos, hit - pos).append(with);
  // A hit moves pos past a non-empty match, so pos is 0 only when nothing was found.
  if (pos == 0) return;
  out.append(text, pos);
  text = std::move(out);
}

json::Value optional_text(const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(nullptr); }

// Visitor over the result of a fetch. It holds references only, so the feed, the cache and the
// time string must outlive it; refresh uses it as a temporary within one expression.
class Apply {
 public:
  Apply(const Feed& feed, CachedFeed& cache, const std::string& now) : feed_(feed), cache_(cache), now_(now) {}

  void operator()(const NotModified&) {
    cache_.status.fetched_at = now_;
    cache_.status.error.reset();
  }
  void operator()(const FetchFailed& f) { cache_.status.error = redact(f.message, feed_.url); }
  // Parses into locals before touching the cache, so a document that can't be parsed leaves the
  // old events in place.
  void operator()(const Fetched& f) {
    std::vector<ics::IcsEvent> events;
    std::uint64_t skipped = 0;
    if (feed_.is_google()) {
      auto im = google::parse_events(f.text);
      if (!im) return failed(im.error());
      events = std::move(im->events);
      skipped = im->left_out;
    } else {
      auto im = ics::parse_ics(f.text);
      if (!im) return failed(im.error());
      events = std::move(im->events);
      skipped = im->skipped.size();
    }
    auto& st = cache_.status;
    cache_.events = std::move(events);
    st.fetched_at = now_;
    // The etag is stored only along with its events. Kept after a failed parse, it could make the
    // next fetch answer NotModified, and the new events would not be read.
    st.etag = f.etag;
    st.error.reset();
    st.events = cache_.events.size();
    st.skipped = std::min(skipped, kMaxSkippedCount);
  }

 private:
  void failed(const error::Error& e) { cache_.status.error = redact(e.message(), feed_.url); }

  const Feed& feed_;
  CachedFeed& cache_;
  const std::string& now_;
};

}  // namespace

std::expected<Feed, error::Error> Feed::make(std::string_view name, std::string_view address,
                                             std::optional<std::uint32_t> refresh_minutes) {
  auto n = checked_name(name);
  if (!n) return std::unexpected(n.error());
  const std::string_view a = text::trim(address);
  if (a.size() > kMaxAddressBytes || has_space_or_control(a))
    return std::unexpected(fail("the feed address is empty-looking, has spaces or is too long"));
  const std::size_t sep = a.find("://");
  std::string url;
  // Something must follow the separator. A scheme outside the three leaves url empty, which is the
  // failure test below; webcal is rewritten, so the stored url starts with http or https.
  if (sep != std::string_view::npos && sep + 3 < a.size()) {
    const std::string_view scheme = a.substr(0, sep);
    if (scheme == "https" || scheme == "http") url = std::string(a);
    else if (scheme == "webcal") url = "https://" + std::string(a.substr(sep + 3));
  }
  if (url.empty()) return std::unexpected(fail("a feed address starts with https://, http:// or webcal://"));
  const std::uint32_t refresh = refresh_minutes.value_or(kDefaultRefresh);
  if (refresh < kMinRefresh || refresh > kMaxRefresh)
    return std::unexpected(fail(fmt::format("the refresh interval is {} to {} minutes", kMinRefresh, kMaxRefresh)));
  return Feed{slug(*n), *n, std::move(url), refresh};
}

std::expected<Feed, error::Error> Feed::google(std::string_view name, std::string_view calendar_id,
                                               std::optional<std::uint32_t> refresh_minutes) {
  auto n = checked_name(name);
  if (!n) return std::unexpected(n.error());
  if (calendar_id.empty() || calendar_id.size() > kMaxCalendarIdBytes || has_space_or_control(calendar_id))
    return std::unexpected(fail("a Google calendar id has no spaces and is at most 512 bytes"));
  // Clamped rather than refused, unlike the interval in make: a value below kMinRefresh becomes
  // kMinRefresh.
  const std::uint32_t refresh = std::clamp(refresh_minutes.value_or(kDefaultRefresh), kMinRefresh, kMaxRefresh);
  return Feed{"google-" + slug(*n), *n, std::string(kGooglePrefix) + std::string(calendar_id), refresh};
}

// Keeps ASCII letters and digits and turns each run of anything else into one hyphen, so "Team:
// A/B" becomes "team-a-b". A name without ASCII letters or digits yields "feed".
std::string slug(std::string_view name) {
  const std::string lower = text::to_lower(name);
  std::string out;
  for (unsigned char c : lower) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
    if (keep) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    // A multi-byte character is one character: only its first byte counts.
    if (c >= 0x80 && c < 0xC0) continue;
    if (!out.empty() && out.back() != '-') out.push_back('-');
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  if (out.empty()) return "feed";
  if (out.size() > kMaxSlugChars) out.resize(kMaxSlugChars);
  return out;
}

std::optional<std::int64_t> minutes_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto t = time::EventTime::parse(*text);
  if (!t) return std::nullopt;
  return time::minute_stamp(*t);
}

// Returns pointers into feeds, valid only while that vector is neither changed nor destroyed. A
// feed with no status or no readable time is due at once.
std::vector<const Feed*> due(const std::vector<Feed>& feeds, const std::map<std::string, FeedStatus, std::less<>>& statuses,
                             std::int64_t now_minutes, bool force) {
  std::vector<const Feed*> out;
  for (const auto& f : feeds) {
    if (force) {
      out.push_back(&f);
      continue;
    }
    auto it = statuses.find(f.id);
    if (it == statuses.end()) {
      out.push_back(&f);
      continue;
    }
    const FeedStatus& st = it->second;
    auto last = minutes_of(st.attempted_at);
    if (!last) last = minutes_of(st.fetched_at);
    if (!last) {
      out.push_back(&f);
      continue;
    }
    std::int64_t elapsed;
    // Saturates when the difference doesn't fit in 64 bits, keeping its sign, so an extreme stored
    // time can't wrap round and flip the decision.
    if (__builtin_sub_overflow(now_minutes, *last, &elapsed))
      elapsed = now_minutes < *last ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    // After an error the wait is the shorter of the two, so a retry doesn't come later than the
    // normal refresh would. With a wait of 60, a feed last tried at minute 1000 is due from 1060.
    const std::int64_t interval = st.error ? std::min(f.refresh_minutes, kRetryMinutes) : f.refresh_minutes;
    if (elapsed >= interval) out.push_back(&f);
  }
  return out;
}

// Works on a copy, so previous is left as it was. The attempt time is set whatever the outcome,
// and due measures from it first.
CachedFeed refresh(const Feed& feed, const std::optional<CachedFeed>& previous, Fetch& source, const time::EventTime& now) {
  CachedFeed cache = previous.value_or(CachedFeed{});
  const std::string at = now.text();
  cache.status.attempted_at = at;
  std::visit(Apply(feed, cache, at), source.fetch(feed.url, cache.status.etag));
  return cache;
}

// Replaces the address from its longest form down to its parts. A part replaced first would break
// up the longer text, which would then no longer match as a whole.
std::string redact(std::string_view message, std::string_view address) {
  std::string out(message);
  replace_all(out, address, kFeedMark);
  if (const std::size_t sep = address.find("://"); sep != std::string_view::npos) {
    const std::string_view rest = address.substr(sep + 3);
    const std::string_view host_path = rest.substr(0, rest.find_first_of("?#"));
    replace_all(out, host_path, kFeedMark);
    if (const std::size_t q = address.find('?'); q != std::string_view::npos) {
      const std::string_view query = address.substr(q + 1);
      // For the query "a=1&key=abcd", the piece "a=1" is under four bytes and is passed over,
      // while "key=abcd" is replaced, and then "abcd" wherever it stands without its key.
      for (std::size_t pos = 0;;) {
        const std::size_t cut = query.find_first_of("&;", pos);
        const std::string_view piece = query.substr(pos, cut == std::string_view::npos ? std::string_view::npos : cut - pos);
        if (piece.size() >= kMinQueryBytes) replace_all(out, piece, kRedacted);
        const std::size_t eq = piece.find('=');
        const std::string_view value = eq == std::string_view::npos ? piece : piece.substr(eq + 1);
        if (value.size() >= kMinQueryBytes) replace_all(out, value, kRedacted);
        if (cut == std::string_view::npos) break;
        pos = cut + 1;
      }
    }
    if (const std::size_t at = host_path.find('@'); at != std::string_view::npos) {
      const std::string_view user = host_path.substr(0, at);
      const std::size_t colon = user.find(':');
      const std::string_view secret = colon == std::string_view::npos ? user : user.substr(colon + 1);
      if (user.size() >= kMinCredentialBytes) replace_all(out, user, kRedacted);
      if (secret.size() >= kMinCredentialBytes) replace_all(out, secret, kRedacted);
    }
    // Private addresses carry their token in the path as often as in the
    // query: the path alone is a secret too.
    const std::size_t host_end = host_path.find('/', host_path.find('@') == std::string_view::npos ? 0 : host_path.find('@') + 1);
    if (host_end != std::string_view::npos) {
      const std::string_view path = host_path.substr(host_end);
      if (path.size() >= kMinPathBytes) replace_all(out, path, kRedacted);
    }
  }
  // Cut only after the replacements: cutting first could split the address, and the half left
  // would no longer match.
  return std::string(error::first_chars(out, kMaxErrorChars));
}

// Identifies the feed by its name, not its address. If the JSON can't be written, the result is an
// empty string instead of an error.
std::string log_line(const Feed& feed, const FeedStatus& status, const time::EventTime& now) {
  json::Value line = json::Value::object();
  line["at"] = now.text();
  line["error"] = optional_text(status.error);
  line["events"] = status.events;
  line["feed"] = feed.name;
  line["ok"] = !status.error.has_value();
  line["skipped"] = status.skipped;
  auto text = json::write_compact(line);
  return text ? *text : std::string();
}

}  // namespace calendar::feed::sync
