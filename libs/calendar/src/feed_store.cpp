/*
 * Turns the feed list, the cached events of a feed and the Google calendar list into compact JSON
 * text and back, and adds lines to a log of limited length. It works on text only; reading and
 * writing files is left to the caller. The encode functions build ordered JSON values by hand,
 * while the decode functions go through typed record readers, so the key names on both sides have
 * to stay the same. Text that is too large or can't be read decodes to nullopt.
 */
#include "calendar/feed/store.hpp"

#include "json/json.hpp"
#include "json/record.hpp"
#include "text/utf8.hpp"

namespace calendar::feed::sync {

// Typed readers, found by argument-dependent lookup from json/record.hpp.
json::ReadResult read(const json::View& v, Feed& out) {
  // Fields are read into a local that is moved out only on success, so a failed read leaves `out`
  // as it was. The other record readers here do the same.
  Feed f;
  auto r = json::read_record(v, "Feed",
                             {json::required("id", f.id), json::required("name", f.name), json::required("url", f.url),
                              json::required("refresh_minutes", f.refresh_minutes)});
  if (r) out = std::move(f);
  return r;
}

// These keys are the ones encode_cache writes under `status`; rename them in both places or saved
// values no longer reach their fields.
json::ReadResult read(const json::View& v, FeedStatus& out) {
  FeedStatus s;
  auto r = json::read_record(v, "FeedStatus",
                             {json::defaulted("attempted_at", s.attempted_at), json::defaulted("fetched_at", s.fetched_at),
                              json::defaulted("etag", s.etag), json::defaulted("error", s.error),
                              json::defaulted("events", s.events), json::defaulted("skipped", s.skipped)});
  if (r) out = std::move(s);
  return r;
}

json::ReadResult read(const json::View& v, CachedFeed& out) {
  CachedFeed c;
  auto r = json::read_record(v, "CachedFeed", {json::defaulted("events", c.events), json::defaulted("status", c.status)});
  if (r) out = std::move(c);
  return r;
}

}  // namespace calendar::feed::sync

namespace calendar::feed::ics {

// Stands in the namespace of IcsEvent because argument-dependent lookup searches there; moved into
// the store namespace, it might not be found.
json::ReadResult read(const json::View& v, IcsEvent& out) {
  IcsEvent e;
  auto r = json::read_record(v, "IcsEvent",
                             {json::defaulted("uid", e.uid), json::required("event", e.event),
                              json::defaulted("unsupported_rule", e.unsupported_rule)});
  if (r) out = std::move(e);
  return r;
}

}  // namespace calendar::feed::ics

namespace calendar::feed::store {

json::ReadResult read(const json::View& v, GoogleCalendar& out) {
  GoogleCalendar c;
  auto r = json::read_record(v, "GoogleCalendarState",
                             {json::required("id", c.id), json::required("name", c.name), json::required("enabled", c.enabled)});
  if (r) out = std::move(c);
  return r;
}

namespace {

// Nesting of each file: the list, its records, and for the cache the event
// object with its lists and reminder objects.
constexpr std::size_t kFeedsDepth = 2;
// Counted from the outside: root object 1, event list 2, record 3, event object 4, reminder list
// 5, reminder object 6. A format that nests deeper needs a higher number.
constexpr std::size_t kCacheDepth = 6;
// One more than for feeds, because the list sits inside a root object.
constexpr std::size_t kGoogleDepth = 3;

using Ordered = json::OrderedValue;

// An unset text is written as null, so its key is present in the output either way.
Ordered optional_text(const std::optional<std::string>& s) { return s ? Ordered(*s) : Ordered(nullptr); }

std::string compact(const Ordered& v) {
  // A value that can't be written gives empty text, which is also what the encode functions then
  // return.
  auto text = json::write_compact(v);
  return text ? std::move(*text) : std::string();
}

template <class T>
std::optional<T> decode(std::string_view text, std::size_t depth) {
  // Tested before parsing, so oversized text costs no parsing work.
  if (text.size() > kMaxStateBytes) return std::nullopt;
  T out{};
  auto r = json::read_text(text, depth, [&](const json::View& v) { return read(v, out); });
  if (!r) return std::nullopt;
  return out;
}

}  // namespace

std::string encode_feeds(const std::vector<sync::Feed>& feeds) {
  Ordered list = Ordered::array();
  for (const auto& f : feeds) {
    Ordered o = Ordered::object();
    o["id"] = f.id;
    o["name"] = f.name;
    o["url"] = f.url;
    o["refresh_minutes"] = f.refresh_minutes;
    list.push_back(std::move(o));
  }
  return compact(list);
}

std::optional<std::vector<sync::Feed>> decode_feeds(std::string_view text) {
  return decode<std::vector<sync::Feed>>(text, kFeedsDepth);
}

// The key `events` occurs twice: at the root it is the list of events, inside `status` it is that
// record's own field.
std::string encode_cache(const sync::CachedFeed& cache) {
  Ordered events = Ordered::array();
  for (const auto& e : cache.events) {
    Ordered o = Ordered::object();
    o["uid"] = optional_text(e.uid);
    o["event"] = model::to_ordered_json(e.event);
    o["unsupported_rule"] = optional_text(e.unsupported_rule);
    events.push_back(std::move(o));
  }
  const auto& s = cache.status;
  Ordered status = Ordered::object();
  status["attempted_at"] = optional_text(s.attempted_at);
  status["fetched_at"] = optional_text(s.fetched_at);
  status["etag"] = optional_text(s.etag);
  status["error"] = optional_text(s.error);
  status["events"] = s.events;
  status["skipped"] = s.skipped;
  Ordered root = Ordered::object();
  root["events"] = std::move(events);
  root["status"] = std::move(status);
  return compact(root);
}

std::optional<sync::CachedFeed> decode_cache(std::string_view text) { return decode<sync::CachedFeed>(text, kCacheDepth); }

std::string encode_google(const std::vector<GoogleCalendar>& calendars) {
  Ordered list = Ordered::array();
  for (const auto& c : calendars) {
    Ordered o = Ordered::object();
    o["id"] = c.id;
    o["name"] = c.name;
    o["enabled"] = c.enabled;
    list.push_back(std::move(o));
  }
  // Unlike the feed list, this one is wrapped in an object, and decode_google expects that shape.
  Ordered root = Ordered::object();
  root["calendars"] = std::move(list);
  return compact(root);
}

std::optional<std::vector<GoogleCalendar>> decode_google(std::string_view text) {
  // The wrapper object has no type of its own, so this doesn't go through decode and has to repeat
  // the size test.
  if (text.size() > kMaxStateBytes) return std::nullopt;
  std::vector<GoogleCalendar> out;
  auto r = json::read_text(text, kGoogleDepth, [&](const json::View& v) {
    return json::read_record(v, "Saved", {json::defaulted("calendars", out)});
  });
  if (!r) return std::nullopt;
  return out;
}

// Returns the whole new log text, ending with `line`. An absent or oversized old log is left out,
// so the result then holds the new line alone.
std::string append_log(std::optional<std::string_view> old, std::string_view line) {
  std::vector<std::string_view> lines;
  // `lines` holds views into this string, so it is declared outside the block to last until the
  // output is joined.
  std::string decoded;
  if (old && old->size() <= kMaxStateBytes) {
    decoded = text::decode_lossy(*old);
    std::string_view rest = decoded;
    while (!rest.empty()) {
      const std::size_t nl = rest.find('\n');
      std::string_view one = rest.substr(0, nl);
      // A carriage return is removed only where a newline followed it; an unfinished last line is
      // taken as it stands.
      if (nl != std::string_view::npos && !one.empty() && one.back() == '\r') one.remove_suffix(1);
      lines.push_back(one);
      if (nl == std::string_view::npos) break;
      // After a final newline the rest is empty and the loop ends, so no blank line is added at
      // each call. Blank lines in the middle are kept.
      rest.remove_prefix(nl + 1);
    }
  }
  lines.push_back(line);
  // The new line is already counted, so the oldest lines make room for it: with a limit of 3 and 3
  // old lines, `from` is 1. The comparison comes first because the unsigned subtraction would wrap
  // for a short log.
  const std::size_t from = lines.size() > kMaxLogLines ? lines.size() - kMaxLogLines : 0;
  std::string out;
  for (std::size_t i = from; i < lines.size(); ++i) out.append(lines[i]).push_back('\n');
  return out;
}

}  // namespace calendar::feed::store
