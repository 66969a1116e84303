#include "calendar/feed/google.hpp"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "json/document.hpp"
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

std::optional<std::string> string_of(const json::View& v) {
  if (v.kind() != json::Kind::String) return std::nullopt;
  return std::string(v.string());
}

std::vector<model::Reminder> reminders_of(const json::View& r) {
  std::vector<model::Reminder> out;
  if (r.kind() != json::Kind::Object) return out;
  on_member(r, "overrides", [&](const json::View& overrides) {
    if (overrides.kind() != json::Kind::Array) return;
    overrides.elements([&](const json::View& e) {
      if (e.kind() != json::Kind::Object) return true;
      on_member(e, "minutes", [&](const json::View& m) {
        if (m.kind() == json::Kind::Unsigned && m.unsigned_value() <= kMaxReminderMinutes)
          out.push_back(model::Reminder{static_cast<std::uint32_t>(m.unsigned_value())});
      });
      return true;
    });
  });
  return out;
}

std::optional<model::Status> status_of(const json::View& v) {
  if (v.kind() != json::Kind::String) return std::nullopt;
  const std::string_view s = v.string();
  if (s == "confirmed") return model::Status::Confirmed;
  if (s == "tentative") return model::Status::Tentative;
  if (s == "cancelled") return model::Status::Cancelled;
  return std::nullopt;
}

// The fields of one item, each from the last member of its key.
struct Fields {
  std::optional<EventTime> start, end;
  bool has_end = false, has_hangout = false;
  std::optional<std::string> summary, tz, hangout, html, id;
  std::optional<model::Status> status;
  std::vector<model::Reminder> reminders;
};

enum Key : std::size_t { kStart, kEnd, kSummary, kStatus, kReminders, kHangout, kHtml, kId, kKeys };
constexpr std::string_view kKeyNames[kKeys] = {"start", "end", "summary", "status", "reminders", "hangoutLink", "htmlLink", "id"};

Fields fields_of(const json::View& v) {
  std::size_t last[kKeys];
  std::fill(std::begin(last), std::end(last), SIZE_MAX);
  std::size_t i = 0;
  v.members([&](const json::Member& m) {
    for (std::size_t k = 0; k < kKeys; ++k)
      if (m.key == kKeyNames[k]) last[k] = i;
    ++i;
    return true;
  });
  Fields f;
  i = 0;
  v.members([&](const json::Member& m) {
    const std::size_t at = i++;
    for (std::size_t k = 0; k < kKeys; ++k) {
      if (last[k] != at || m.key != kKeyNames[k]) continue;
      const json::View& x = m.value;
      switch (static_cast<Key>(k)) {
        case kStart:
          f.start = time_of(x);
          if (x.kind() == json::Kind::Object) on_member(x, "timeZone", [&](const json::View& z) { f.tz = string_of(z); });
          break;
        case kEnd:
          f.has_end = true;
          f.end = time_of(x);
          break;
        case kSummary: f.summary = string_of(x); break;
        case kStatus: f.status = status_of(x); break;
        case kReminders: f.reminders = reminders_of(x); break;
        case kHangout:
          f.has_hangout = true;
          f.hangout = string_of(x);
          break;
        case kHtml: f.html = string_of(x); break;
        case kId: f.id = string_of(x); break;
        case kKeys: break;
      }
    }
    return true;
  });
  return f;
}

// None when the item is left out.
std::optional<ics::IcsEvent> item(const json::View& v) {
  if (v.kind() != json::Kind::Object || v.size() == 0) return std::nullopt;
  Fields f = fields_of(v);
  if (!f.start) return std::nullopt;
  ics::IcsEvent out;
  auto& e = out.event;
  e.start = *f.start;
  if (f.end) {
    if (!e.start.is_timed() && !f.end->is_timed()) {
      auto before = f.end->date().add_days(-1);
      if (!before) return std::nullopt;
      if (e.start.date() < *before) e.end = EventTime::all_day(*before);
    } else if (!(*f.end < e.start)) {
      e.end = *f.end;
    }
  }
  std::string title = f.summary && !text::trim(*f.summary).empty() ? std::move(*f.summary) : std::string(kNoTitle);
  e.title = std::string(error::first_chars(title, kMaxTitleChars));
  e.status = f.status;
  e.reminders = std::move(f.reminders);
  e.tz = std::move(f.tz);
  e.link = f.has_hangout ? std::move(f.hangout) : std::move(f.html);
  out.uid = std::move(f.id);
  return out;
}

}  // namespace

std::expected<GoogleImport, error::Error> parse_events(std::string_view text) {
  if (text.size() > kMaxAnswerBytes)
    return std::unexpected(fail(fmt::format("the answer is {} bytes, the most allowed is {}", text.size(), kMaxAnswerBytes)));
  auto doc = json::Document::parse(text, kMaxDepth);
  if (!doc) return std::unexpected(fail("the answer is not JSON"));
  const json::DocumentView root = doc->root();
  bool has_items = false;
  std::optional<error::Error> failure;
  GoogleImport out;
  if (root.kind() == json::Kind::Object) {
    has_items = on_member(root, "items", [&](const json::View& items) {
      if (items.kind() != json::Kind::Array) {
        failure = fail("no events in the answer");
        return;
      }
      if (items.size() > kMaxItems) {
        failure = fail(fmt::format("more than {} events", kMaxItems));
        return;
      }
      out.events.reserve(items.size());
      items.elements([&](const json::View& v) {
        if (auto e = item(v)) out.events.push_back(std::move(*e));
        else ++out.left_out;
        return true;
      });
    });
  }
  if (!has_items) return std::unexpected(fail("no events in the answer"));
  if (failure) return std::unexpected(*failure);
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
  if (!on_member(v, "dateTime", read)) on_member(v, "date", read);
  return out;
}

}  // namespace calendar::feed::google
