/*
 * Turns a JSON answer with an `items` array into calendar events and a count of items left out.
 * `parse_events` checks size and syntax first, then walks the text twice: once to find and count
 * the last `items`, once to read it. Each element goes through `scan_item`, which gathers
 * `Fields`, later duplicates of a key overwriting earlier ones, and `event_of` makes an event of
 * them or drops them. The helpers share one `Scan` cursor, so each has to leave it just past the
 * value it was handed. `time_of` applies the same time rules to an already parsed `json::View`.
 */
#include "calendar/feed/google.hpp"

#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "json/json.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace calendar::feed::google {

namespace {

using time::EventTime;

constexpr std::size_t kTimeBytes = 16;  // YYYY-MM-DDTHH:MM
constexpr std::string_view kNoTitle = "(no title)";

error::Error fail(std::string reason) { return error::Error::invalid_file(std::move(reason)); }

// Calls `f` with the value of the last member named `key` (the one
// JSON.parse keeps); false when there is none. Member views live only inside
// the callback, so the value is read there.
template <class F>
bool on_member(const json::View& object, std::string_view key, F&& f) {
  // The first pass only notes a position, later duplicates overwriting it: for the keys date, x,
  // date it ends at 2. The second pass calls `f` there and stops by returning false.
  std::size_t i = 0, at = SIZE_MAX;
  object.members([&](const json::Member& m) {
    if (m.key == key) at = i;
    ++i;
    return true;
  });
  if (at == SIZE_MAX) return false;
  i = 0;
  object.members([&](const json::Member& m) {
    if (i++ != at) return true;
    f(m.value);
    return false;
  });
  return true;
}

// The fields of one item, each from the last member of its key (the one
// JSON.parse keeps).
struct Fields {
  std::optional<EventTime> start, end;
  bool has_end = false, has_hangout = false;
  std::optional<std::string> summary, tz, hangout, html, id;
  std::optional<model::Status> status;
  std::vector<model::Reminder> reminders;
};

// The event of an item's fields; none when the item is left out.
std::optional<ics::IcsEvent> event_of(Fields f) {
  if (!f.start) return std::nullopt;
  ics::IcsEvent out;
  auto& e = out.event;
  e.start = *f.start;
  if (f.end) {
    if (!e.start.is_timed() && !f.end->is_timed()) {
      // The end date of an all-day item is exclusive, so one day comes off: 1 May to 4 May is
      // stored as ending 3 May, and 1 May to 2 May is a single day with no end.
      auto before = f.end->date().add_days(-1);
      if (!before) return std::nullopt;
      if (e.start.date() < *before) e.end = EventTime::all_day(*before);
    } else if (!(*f.end < e.start)) {
      // An end equal to the start is kept; an earlier one is dropped while the event stays. This
      // branch also takes pairs with one all-day side, where an all-day date sorts before the
      // times of its day.
      e.end = *f.end;
    }
  }
  std::string title = f.summary && !text::trim(*f.summary).empty() ? std::move(*f.summary) : std::string(kNoTitle);
  e.title = std::string(error::first_chars(title, kMaxTitleChars));
  e.status = f.status;
  e.reminders = std::move(f.reminders);
  e.tz = std::move(f.tz);
  // The presence of `hangoutLink` decides, not its value: when it is there but is no string, the
  // event gets no link even if `htmlLink` has one.
  e.link = f.has_hangout ? std::move(f.hangout) : std::move(f.html);
  out.uid = std::move(f.id);
  return out;
}

}  // namespace

namespace {

// A cursor over JSON text that `json::check` has accepted, so no step needs
// to look for errors: values are read where the import needs them and
// skipped (strings by memchr, containers by depth) everywhere else.
class Scan {
 public:
  explicit Scan(std::string_view text) : t_(text) {}

  std::size_t at() const { return p_; }
  void seek(std::size_t p) { p_ = p; }
  char peek() {
    space();
    return t_[p_];
  }

  // The string at the cursor, decoded; a view when it has no escape.
  std::string_view string(std::string& scratch) {
    space();
    const std::size_t open = p_;
    const std::size_t close = string_end(open);
    // `close` is one past the closing quote, hence the 2: for `"ab"` at offset 0 it is 4 and the
    // length is 2.
    const std::string_view raw = t_.substr(open + 1, close - open - 2);
    p_ = close;
    // Without a backslash the result points into the scanned text; otherwise it points into
    // `scratch` and lasts only until `scratch` changes.
    if (raw.find('\\') == std::string_view::npos) return raw;
    auto token = json::read_string_at(t_, open);
    scratch = token ? std::move(token->value) : std::string();
    return scratch;
  }

  // An integer token without sign, fraction or exponent, when it is one.
  std::optional<std::uint64_t> unsigned_number() {
    space();
    std::size_t end = p_;
    while (end < t_.size() && std::string_view(",}] \t\r\n").find(t_[end]) == std::string_view::npos) ++end;
    const std::string_view token = t_.substr(p_, end - p_);
    p_ = end;
    // Nineteen digits make at most 9999999999999999999, which fits in 64 bits, so the sum below
    // cannot overflow.
    if (token.empty() || token.size() > 19) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : token) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
  }

  // One depth counter serves braces and brackets alike, since `json::check` has already matched
  // them. Strings are jumped whole, so that a bracket inside one, as in `["]"]`, is not counted.
  void skip() {
    space();
    const char c = t_[p_];
    if (c == '"') {
      p_ = string_end(p_);
    } else if (c == '{' || c == '[') {
      std::size_t depth = 0;
      do {
        const char d = t_[p_];
        if (d == '"') {
          p_ = string_end(p_);
          continue;
        }
        if (d == '{' || d == '[') ++depth;
        else if (d == '}' || d == ']') --depth;
        ++p_;
      } while (depth > 0);
    } else {
      while (p_ < t_.size() && std::string_view(",}] \t\r\n").find(t_[p_]) == std::string_view::npos) ++p_;
    }
  }

  // Calls `f(key)` at each member's value, which `f` reads or skips.
  template <class F>
  void members(F&& f) {
    space();
    ++p_;  // {
    if (peek() == '}') {
      ++p_;
      return;
    }
    std::string scratch;
    while (true) {
      const std::string key(string(scratch));
      space();
      ++p_;  // :
      // `f` must consume exactly this one value: what follows is taken to be a comma or the
      // closing brace and is stepped over without a further look.
      f(std::string_view(key));
      if (peek() == ',') {
        ++p_;
        continue;
      }
      ++p_;  // }
      return;
    }
  }

  template <class F>
  void elements(F&& f) {
    space();
    ++p_;  // [
    if (peek() == ']') {
      ++p_;
      return;
    }
    while (true) {
      f();
      if (peek() == ',') {
        ++p_;
        continue;
      }
      ++p_;  // ]
      return;
    }
  }

 private:
  void space() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t' || t_[p_] == '\n' || t_[p_] == '\r')) ++p_;
  }
  // The offset after the closing quote of the string opening at `open`.
  std::size_t string_end(std::size_t open) const {
    std::size_t q = open + 1;
    while (true) {
      const void* hit = std::memchr(t_.data() + q, '"', t_.size() - q);
      q = static_cast<std::size_t>(static_cast<const char*>(hit) - t_.data());
      // A quote closes the string only after an even number of backslashes: in `"a\\"` there are
      // two, so the quote closes; in `"a\""` the quote after the single backslash is content. The
      // count backwards ends at the opening quote at the latest.
      std::size_t slashes = 0;
      while (t_[q - 1 - slashes] == '\\') ++slashes;
      if (slashes % 2 == 0) return q + 1;
      ++q;
    }
  }

  std::string_view t_;
  std::size_t p_ = 0;
};

// A `start` or `end` object: its `dateTime` when that key is there, else
// its `date`; and its `timeZone`.
struct TimeValue {
  std::optional<EventTime> time;
  std::optional<std::string> zone;
};

std::optional<EventTime> event_time(std::string_view s) {
  // Cuts off seconds and offset, keeping the local time as written: `2024-05-01T09:30:00+02:00`
  // becomes `2024-05-01T09:30`. A plain date is shorter and passes whole. If byte 16 lies inside a
  // character nothing is cut, and the parse then fails.
  if (s.size() > kTimeBytes && text::is_char_boundary(s, kTimeBytes)) s = s.substr(0, kTimeBytes);
  auto parsed = EventTime::parse(s);
  if (!parsed) return std::nullopt;
  return *parsed;
}

TimeValue time_value(Scan& in) {
  TimeValue out;
  if (in.peek() != '{') {
    in.skip();
    return out;
  }
  bool has_date_time = false;
  std::optional<EventTime> date_time, date;
  std::string scratch;
  in.members([&](std::string_view key) {
    if (key == "dateTime" || key == "date" || key == "timeZone") {
      std::optional<std::string_view> s;
      if (in.peek() == '"') s = in.string(scratch);
      else in.skip();
      if (key == "dateTime") {
        // Set even when the value is null or unreadable, so a bad `dateTime` leaves the time unset
        // and does not fall back to `date`.
        has_date_time = true;
        date_time = s ? event_time(*s) : std::nullopt;
      } else if (key == "date") {
        date = s ? event_time(*s) : std::nullopt;
      } else {
        out.zone = s ? std::optional<std::string>(*s) : std::nullopt;
      }
    } else {
      in.skip();
    }
  });
  out.time = has_date_time ? date_time : date;
  return out;
}

std::optional<std::string> string_value(Scan& in) {
  if (in.peek() != '"') {
    in.skip();
    return std::nullopt;
  }
  std::string scratch;
  return std::string(in.string(scratch));
}

std::vector<model::Reminder> reminders_value(Scan& in) {
  std::vector<model::Reminder> out;
  if (in.peek() != '{') {
    in.skip();
    return out;
  }
  in.members([&](std::string_view key) {
    if (key != "overrides") return in.skip();
    // A repeated `overrides` replaces the earlier list, even when the later one is not an array
    // and so leaves no reminders.
    out.clear();
    if (in.peek() != '[') return in.skip();
    in.elements([&] {
      if (in.peek() != '{') return in.skip();
      std::optional<std::uint64_t> minutes;
      in.members([&](std::string_view k) {
        if (k != "minutes") return in.skip();
        minutes = in.unsigned_number();
      });
      // An override without a usable minute count, or with one above the limit, is dropped alone;
      // the event keeps its other reminders.
      if (minutes && *minutes <= kMaxReminderMinutes) out.push_back(model::Reminder{static_cast<std::uint32_t>(*minutes)});
    });
  });
  return out;
}

std::optional<ics::IcsEvent> scan_item(Scan& in) {
  if (in.peek() != '{') {
    in.skip();
    return std::nullopt;
  }
  Fields f;
  bool any = false;
  in.members([&](std::string_view key) {
    any = true;
    if (key == "start") {
      // The event's zone comes from `start` alone; the one read from `end` is discarded.
      auto v = time_value(in);
      f.start = v.time;
      f.tz = std::move(v.zone);
    } else if (key == "end") {
      f.has_end = true;
      f.end = time_value(in).time;
    } else if (key == "summary") {
      f.summary = string_value(in);
    } else if (key == "status") {
      std::optional<std::string> s = string_value(in);
      // An unknown word leaves the status unset. Cancelled items are kept and marked, not left
      // out.
      f.status = !s ? std::nullopt : *s == "confirmed" ? std::optional(model::Status::Confirmed)
                                 : *s == "tentative" ? std::optional(model::Status::Tentative)
                                 : *s == "cancelled" ? std::optional(model::Status::Cancelled)
                                                     : std::nullopt;
    } else if (key == "reminders") {
      f.reminders = reminders_value(in);
    } else if (key == "hangoutLink") {
      f.has_hangout = true;
      f.hangout = string_value(in);
    } else if (key == "htmlLink") {
      f.html = string_value(in);
    } else if (key == "id") {
      f.id = string_value(in);
    } else {
      in.skip();
    }
  });
  if (!any) return std::nullopt;
  return event_of(std::move(f));
}

}  // namespace

std::expected<GoogleImport, error::Error> parse_events(std::string_view text) {
  if (text.size() > kMaxAnswerBytes)
    return std::unexpected(fail(fmt::format("the answer is {} bytes, the most allowed is {}", text.size(), kMaxAnswerBytes)));
  // Has to come before `Scan` is used, whose reads assume well-formed text.
  if (!json::check(text, kMaxDepth)) return std::unexpected(fail("the answer is not JSON"));
  Scan in(text);
  if (in.peek() != '{') return std::unexpected(fail("no events in the answer"));
  // The last `items` counts, as JSON.parse keeps it; its elements are
  // counted before any is read.
  std::optional<std::size_t> items_at;
  std::size_t count = 0;
  in.members([&](std::string_view key) {
    if (key != "items") return in.skip();
    items_at = in.at();
    count = 0;
    if (in.peek() != '[') return in.skip();
    in.elements([&] {
      ++count;
      in.skip();
    });
  });
  if (!items_at) return std::unexpected(fail("no events in the answer"));
  in.seek(*items_at);
  // Looked at again because the `items` that counts may be something other than an array.
  if (in.peek() != '[') return std::unexpected(fail("no events in the answer"));
  // Checked before the reserve below, so an oversized list is refused without storage for its
  // events.
  if (count > kMaxItems) return std::unexpected(fail(fmt::format("more than {} events", kMaxItems)));
  GoogleImport out;
  out.events.reserve(count);
  in.elements([&] {
    if (auto e = scan_item(in)) out.events.push_back(std::move(*e));
    else ++out.left_out;
  });
  return out;
}

std::optional<EventTime> time_of(const json::View& v) {
  if (v.kind() != json::Kind::Object) return std::nullopt;
  std::optional<EventTime> out;
  auto read = [&](const json::View& t) {
    if (t.kind() != json::Kind::String) return;
    std::string_view s = t.string();
    if (s.size() > kTimeBytes && text::is_char_boundary(s, kTimeBytes)) s = s.substr(0, kTimeBytes);
    if (auto parsed = EventTime::parse(s)) out = *parsed;
  };
  // `on_member` returns true whenever the key is present, so `date` is tried only when there is no
  // `dateTime`; a `dateTime` that cannot be read gives none.
  if (!on_member(v, "dateTime", read)) on_member(v, "date", read);
  return out;
}

}  // namespace calendar::feed::google
