/*
 * Converts between an Event and the frontmatter of a Markdown note. parse_event reads typed values
 * out of the parsed YAML through small readers that check kind and size, and stops at the first
 * failure. write_event checks the whole event first, renders its fields to YAML text and then
 * edits the given note key by key; keys it doesn't handle are not passed to the editor. Both
 * directions share the limits on text, list items and note size.
 */
#include "calendar/file.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "markdown/frontmatter.hpp"
#include "markdown/frontmatter_edit.hpp"
#include "markdown/props.hpp"
#include "text/unicode.hpp"

namespace calendar::file {

namespace {

using markdown::frontmatter::yaml::Frontmatter;
using markdown::frontmatter::yaml::Value;
using model::Event;

std::unexpected<error::Error> field_error(std::string_view key, std::string reason) {
  return std::unexpected(error::Error::field(std::string(key), std::move(reason)));
}

std::string too_many_bytes(std::size_t n) { return fmt::format("{} bytes, the most allowed is {}", n, kMaxTextBytes); }
std::string too_many_items(std::size_t n) { return fmt::format("{} items, the most allowed is {}", n, kMaxListItems); }

// Accepts values that stand on one line as plain text. A Raw value is refused if it has a line
// break or starts with a character that opens a list, map, tag, anchor, alias or block text in
// YAML, so "[a" fails while an empty Raw passes.
bool text_kind_ok(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Text:
    case Value::Kind::Date: return true;
    case Value::Kind::Raw: {
      const std::string& t = v.get_if<Value::Raw>()->text;
      if (t.find_first_of("\r\n") != std::string::npos) return false;
      return t.empty() || std::string_view("[{!&*>|").find(t.front()) == std::string_view::npos;
    }
    default: return false;
  }
}

// Call only after text_kind_ok has accepted v: the last line takes whatever is left for Raw and
// would dereference null on another kind. The result refers into v.
const std::string& text_of(const Value& v) {
  if (auto* t = v.get_if<Value::Text>()) return t->text;
  if (auto* d = v.get_if<Value::Date>()) return d->text;
  return v.get_if<Value::Raw>()->text;
}

std::expected<std::string, error::Error> scalar(const Value& v, std::string_view key) {
  if (!text_kind_ok(v)) return field_error(key, "must be text");
  const std::string& t = text_of(v);
  if (t.size() > kMaxTextBytes) return field_error(key, too_many_bytes(t.size()));
  return t;
}

// Has two layers of result: the error means a bad value, the empty optional means the key is
// absent, which is no failure.
std::expected<std::optional<std::string>, error::Error> text(const Frontmatter& fm, std::string_view key) {
  const Value* v = fm.get(key);
  if (!v) return std::optional<std::string>{};
  auto s = scalar(*v, key);
  if (!s) return std::unexpected(s.error());
  return std::optional<std::string>(std::move(*s));
}

std::expected<time::EventTime, error::Error> parse_time(std::string_view t, std::string_view key) {
  auto r = time::EventTime::parse(t);
  if (!r) return field_error(key, r.error().message());
  return *r;
}

std::expected<std::optional<time::EventTime>, error::Error> time_of(const Frontmatter& fm, std::string_view key) {
  auto s = text(fm, key);
  if (!s) return std::unexpected(s.error());
  if (!*s) return std::optional<time::EventTime>{};
  auto t = parse_time(**s, key);
  if (!t) return std::unexpected(t.error());
  return std::optional<time::EventTime>(*t);
}

// A null pointer means the key is absent, an error that it is there but isn't a usable list. The
// pointer refers into fm, which must outlive it.
std::expected<const std::vector<Value>*, error::Error> list_of(const Frontmatter& fm, std::string_view key) {
  const Value* v = fm.get(key);
  if (!v) return nullptr;
  auto* l = v->get_if<Value::List>();
  if (!l) return field_error(key, "must be a list");
  if (l->items.size() > kMaxListItems) return field_error(key, too_many_items(l->items.size()));
  return &l->items;
}

std::expected<std::vector<std::string>, error::Error> texts(const Frontmatter& fm, std::string_view key) {
  std::vector<std::string> out;
  auto l = list_of(fm, key);
  if (!l) return std::unexpected(l.error());
  if (!*l) return out;
  out.reserve((*l)->size());
  for (const auto& item : **l) {
    auto s = scalar(item, key);
    if (!s) return std::unexpected(s.error());
    out.push_back(std::move(*s));
  }
  return out;
}

std::expected<std::vector<time::EventTime>, error::Error> times(const Frontmatter& fm, std::string_view key) {
  auto items = texts(fm, key);
  if (!items) return std::unexpected(items.error());
  std::vector<time::EventTime> out;
  out.reserve(items->size());
  for (const auto& s : *items) {
    auto t = parse_time(s, key);
    if (!t) return std::unexpected(t.error());
    out.push_back(*t);
  }
  return out;
}

std::expected<std::vector<model::Reminder>, error::Error> reminders(const Frontmatter& fm, std::string_view key) {
  std::vector<model::Reminder> out;
  auto l = list_of(fm, key);
  if (!l) return std::unexpected(l.error());
  if (!*l) return out;
  for (const auto& item : **l) {
    auto* n = item.get_if<Value::Number>();
    constexpr double kMax = std::numeric_limits<std::uint32_t>::max();
    // The range and whole-number tests come before the cast, since converting a double outside the
    // uint32 range is undefined. 15 passes; 10.5 fails because its floor is 10, and -5 fails as
    // negative.
    if (!n || !std::isfinite(n->value) || n->value != std::floor(n->value) || n->value < 0 || n->value > kMax)
      return field_error(key, "each item must be whole minutes, 0 or more");
    out.push_back({static_cast<std::uint32_t>(n->value)});
  }
  return out;
}

// Reads one optional key into `target`, or returns the first failure.
#define CAL_READ(target, expr)                       \
  do {                                               \
    auto r_ = (expr);                                \
    if (!r_) return std::unexpected(r_.error());     \
    target = std::move(*r_);                         \
  } while (0)

std::expected<void, error::Error> check_text(std::string_view key, const std::optional<std::string>& t) {
  if (t && t->size() > kMaxTextBytes) return field_error(key, too_many_bytes(t->size()));
  return {};
}

// Runs before anything is written. The title is trimmed for the emptiness test only, and e is not
// changed. An end equal to the start is allowed.
std::expected<void, error::Error> check_event(const Event& e) {
  if (text::trim(e.title).empty()) return field_error("title", "must not be empty");
  if (e.title.size() > kMaxTextBytes) return field_error("title", too_many_bytes(e.title.size()));
  for (auto [key, value] : {std::pair{"tz", &e.tz}, {"repeat", &e.repeat}, {"calendar", &e.calendar},
                            {"link", &e.link}, {"note", &e.note}})
    if (auto r = check_text(key, *value); !r) return r;
  for (const auto& t : e.tags)
    if (t.size() > kMaxTextBytes) return field_error("tags", too_many_bytes(t.size()));
  if (e.exceptions.size() > kMaxListItems) return field_error("exceptions", too_many_items(e.exceptions.size()));
  if (e.reminders.size() > kMaxListItems) return field_error("reminders", too_many_items(e.reminders.size()));
  if (e.tags.size() > kMaxListItems) return field_error("tags", too_many_items(e.tags.size()));
  if (e.end && *e.end < e.start) return field_error("end", "is before `start`");
  return {};
}

// Keeps absence as nullopt, which write_event turns into removal of the key; an empty string is
// still present and gets written.
std::optional<std::string> quoted(const std::optional<std::string>& t) {
  if (!t) return std::nullopt;
  return quote(*t);
}

}  // namespace

std::string quote(std::string_view t) {
  return markdown::frontmatter::frontmatter_edit::value::PropValue::text(std::string(t)).render();
}

// Only title and start are required. Keys are read in a fixed order, so a note with several bad
// values reports the first one in this sequence, not the first in the note.
std::expected<model::Event, error::Error> parse_event(std::string_view note) {
  // Checked before parsing, so an oversized note costs no YAML work.
  if (note.size() > kMaxNoteBytes) return std::unexpected(error::Error::too_large(note.size()));
  auto fm = markdown::frontmatter::yaml::parse(note);
  if (!fm) return std::unexpected(error::Error::no_frontmatter());
  Event e;
  const Value* title = fm->get("title");
  if (!title) return field_error("title", "missing");
  CAL_READ(e.title, scalar(*title, "title"));
  const Value* start = fm->get("start");
  if (!start) return field_error("start", "missing");
  std::string start_text;
  CAL_READ(start_text, scalar(*start, "start"));
  CAL_READ(e.start, parse_time(start_text, "start"));
  CAL_READ(e.end, time_of(*fm, "end"));
  CAL_READ(e.tz, text(*fm, "tz"));
  CAL_READ(e.repeat, text(*fm, "repeat"));
  CAL_READ(e.exceptions, times(*fm, "exceptions"));
  CAL_READ(e.calendar, text(*fm, "calendar"));
  CAL_READ(e.reminders, reminders(*fm, "reminders"));
  CAL_READ(e.tags, texts(*fm, "tags"));
  std::optional<std::string> word;
  CAL_READ(word, text(*fm, "priority"));
  if (word) {
    e.priority = model::priority_from_word(*word);
    if (!e.priority) return field_error("priority", "must be low, medium or high");
  }
  // word can be reused because an absent key assigns an empty optional, which clears the priority
  // word read before.
  CAL_READ(word, text(*fm, "status"));
  if (word) {
    e.status = model::status_from_word(*word);
    if (!e.status) return field_error("status", "must be confirmed, tentative or cancelled");
  }
  CAL_READ(e.link, text(*fm, "link"));
  CAL_READ(e.note, text(*fm, "note"));
  return e;
}

std::expected<std::string, error::Error> write_event(std::optional<std::string_view> note, const model::Event& e) {
  namespace edit = markdown::frontmatter::frontmatter_edit;
  using edit::value::PropValue;
  if (auto r = check_event(e); !r) return std::unexpected(r.error());

  // Builds a one-line list such as [10, 30] from items that are written without quotes. An empty
  // list gives nullopt, so the key is removed instead of written as [].
  auto join = [](const auto& items, auto&& one) -> std::optional<std::string> {
    if (items.empty()) return std::nullopt;
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out += ", ";
      out += one(items[i]);
    }
    out += "]";
    return out;
  };
  auto opt_word = [](const auto& v) -> std::optional<std::string> {
    if (!v) return std::nullopt;
    return std::string(model::word(*v));
  };

  // Each key that parse_event reads has a row here; a field added to one must be added to the
  // other. Free text goes through quote, while times, numbers and fixed words are written bare.
  const std::pair<std::string_view, std::optional<std::string>> values[] = {
      {"title", quote(e.title)},
      {"start", e.start.text()},
      {"end", e.end ? std::optional(e.end->text()) : std::nullopt},
      {"tz", quoted(e.tz)},
      {"repeat", quoted(e.repeat)},
      {"exceptions", join(e.exceptions, [](const time::EventTime& t) { return t.text(); })},
      {"calendar", quoted(e.calendar)},
      {"reminders", join(e.reminders, [](const model::Reminder& r) { return std::to_string(r.minutes_before); })},
      {"tags", e.tags.empty() ? std::nullopt : std::optional(PropValue::list(e.tags).render())},
      {"priority", opt_word(e.priority)},
      {"status", opt_word(e.status)},
      {"link", quoted(e.link)},
      {"note", quoted(e.note)},
  };

  std::string out(note.value_or(std::string_view{}));
  // Each edit works on the output of the one before. A nullopt value removes the key, so clearing
  // a field in the event also clears it in an existing note.
  for (const auto& [key, value] : values) {
    if (value) {
      auto next = edit::set_key(out, key, *value);
      if (!next) return std::unexpected(error::Error::markdown(next.error()));
      out = std::move(*next);
    } else {
      out = edit::remove_key(out, key);
    }
  }
  // The same limit as in parse_event, applied to the finished text, so a note written here isn't
  // refused for its size when read back.
  if (out.size() > kMaxNoteBytes) return std::unexpected(error::Error::too_large(out.size()));
  return out;
}

}  // namespace calendar::file
