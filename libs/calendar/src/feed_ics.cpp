/*
 * Turns iCalendar text into calendar events, and also reads single properties, times, alarm
 * triggers and repeat rules on their own. parse_ics unfolds the text into logical lines, splits
 * each into views, and gathers the lines of one VEVENT until its END, when finish has build turn
 * them into an event. An event that can't be built is noted as skipped, while breaking a size,
 * count or depth limit fails the whole import. After the last line, apply_moved_occurrences
 * adjusts the series. The gathered views point into the input or into strings made by unfold, so
 * both must outlive the loop.
 */
#include "calendar/feed/ics.hpp"

#include <algorithm>
#include <cstring>
#include <deque>
#include <unordered_map>

#include <fmt/format.h>

#include "calendar/recur.hpp"
#include "text/ascii.hpp"
#include "text/unicode.hpp"

namespace calendar::feed::ics {

namespace {

using time::EventTime;

constexpr std::size_t kTimeQuoteChars = 24;
constexpr std::string_view kAlarmTrigger = "X-ALARM-TRIGGER";
constexpr std::string_view kNoUid = "event without UID";
constexpr std::string_view kNoTitle = "(no title)";
constexpr std::uint64_t kMinutesPerWeek = 10080, kMinutesPerDay = 1440, kMinutesPerHour = 60;

error::Error fail(std::string reason) { return error::Error::invalid_file(std::move(reason)); }

// One content line as views into the unfolded text: the parameters stay in
// `head` and are read only for the few properties that need them.
struct Line {
  std::string_view name;   // trimmed, case as written
  std::string_view head;   // everything before the colon
  std::string_view value;  // everything after it
};

Line line_of(std::string_view line, std::size_t colon) {
  const std::string_view head = line.substr(0, colon);
  return Line{text::trim(head.substr(0, head.find(';'))), head, line.substr(colon + 1)};
}

// Finds the colon that ends the head, passing over colons inside double quotes: `X;A="b:c":d` has
// the value `d`. A line without such a colon gives nullopt, as does one whose quote opens in the
// head and never closes; parse_ics then ignores the line.
std::optional<Line> split_line(std::string_view line) {
  // Most lines hold no double quote before their first colon.
  const void* hit = std::memchr(line.data(), ':', line.size());
  if (!hit) return std::nullopt;
  const std::size_t colon = static_cast<std::size_t>(static_cast<const char*>(hit) - line.data());
  // With no quote before the first colon, that colon can't be inside quotes, so the scan from the
  // start isn't needed. Quotes in the value don't matter.
  if (!std::memchr(line.data(), '"', colon)) return line_of(line, colon);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') quoted = !quoted;
    else if (c == ':' && !quoted) return line_of(line, i);
  }
  return std::nullopt;
}

std::string_view strip_quotes(std::string_view v) {
  while (!v.empty() && v.front() == '"') v.remove_prefix(1);
  while (!v.empty() && v.back() == '"') v.remove_suffix(1);
  return v;
}

// Calls `f(name, value)` for each parameter piece of a head, in order.
template <class F>
void each_param(std::string_view head, F&& f) {
  // Starting at the first semicolon keeps the property name from being taken for a parameter.
  // Pieces without an equals sign are passed over.
  std::size_t pos = head.find(';');
  while (pos != std::string_view::npos) {
    const std::size_t next = head.find(';', pos + 1);
    const std::string_view piece = head.substr(pos + 1, next == std::string_view::npos ? std::string_view::npos : next - pos - 1);
    if (const auto eq = piece.find('='); eq != std::string_view::npos)
      f(text::trim(piece.substr(0, eq)), strip_quotes(text::trim(piece.substr(eq + 1))));
    pos = next;
  }
}

// The last value given for a parameter name.
std::optional<std::string_view> param(const Line& l, std::string_view name) {
  std::optional<std::string_view> out;
  each_param(l.head, [&](std::string_view k, std::string_view v) {
    if (text::ascii_iequals(k, name)) out = v;
  });
  return out;
}

bool named(const Line& l, std::string_view name) { return text::ascii_iequals(l.name, name); }

// The pointer leads into `props` and holds only while that vector is unchanged.
const Line* first(const std::vector<Line>& props, std::string_view name) {
  for (const auto& p : props)
    if (named(p, name)) return &p;
  return nullptr;
}

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::expected<EventTime, std::string> line_time(const Line& l) {
  auto v = param(l, "VALUE");
  // The parameter only forbids a clock part. Without it, eight digits are still read as a day,
  // since time_text goes by the form of the text.
  return time_text(text::trim(l.value), v && *v == "DATE");
}

// A whole number made of digits only, within `max`.
std::optional<std::uint64_t> whole(std::string_view digits, std::uint64_t max) {
  if (digits.empty() || !all_digits(digits)) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : digits) {
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so `n` is at most `max` before the next step. With the limits used
    // here, up to UINT32_MAX, n * 10 + 9 can't overflow 64 bits.
    if (n > max) return std::nullopt;
  }
  return n;
}

// Folds the iCalendar scale into three levels: `+3` gives High, 5 Medium and 9 Low. Zero, which
// iCalendar defines as undefined, and numbers above 9 leave the priority unset.
std::optional<model::Priority> priority_of(std::string_view value) {
  std::string_view v = text::trim(value);
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  auto n = whole(v, 255);
  if (!n) return std::nullopt;
  if (*n >= 1 && *n <= 4) return model::Priority::High;
  if (*n == 5) return model::Priority::Medium;
  if (*n >= 6 && *n <= 9) return model::Priority::Low;
  return std::nullopt;
}

// A status other than these three leaves the field unset instead of failing the event.
std::optional<model::Status> status_of(std::string_view value) {
  if (text::ascii_iequals(value, "CONFIRMED")) return model::Status::Confirmed;
  if (text::ascii_iequals(value, "TENTATIVE")) return model::Status::Tentative;
  if (text::ascii_iequals(value, "CANCELLED")) return model::Status::Cancelled;
  return std::nullopt;
}

std::vector<std::string> categories(std::string_view value) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t comma = value.find(',', pos);
    std::string piece = unescape(value.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
    // `t` views `piece`, so it must be copied into `out` before this round ends. `Work, ,Home`
    // gives two tags, as the blank one is dropped.
    const std::string_view t = text::trim(piece);
    if (!t.empty()) out.emplace_back(t);
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return out;
}

// The end an event keeps: an all-day end is exclusive in iCalendar; any
// end before the start is dropped.
std::expected<std::optional<EventTime>, std::string> kept_end(const EventTime& start, const EventTime& end) {
  if (!start.is_timed() && !end.is_timed()) {
    // The kept end is the last day included, one before DTEND: a start on 1 May with DTEND 4 May
    // keeps 3 May. With DTEND 2 May the last day equals the start, so no end is stored.
    auto before = end.date().add_days(-1);
    if (!before) return std::unexpected(before.error().message());
    if (start.date() < *before) return EventTime::all_day(*before);
    return std::nullopt;
  }
  // An end equal to the start passes this test and is kept.
  if (end < start) return std::nullopt;
  return end;
}

// The result of build for one VEVENT. The recurrence id travels beside the event for
// apply_moved_occurrences.
struct Built {
  IcsEvent event;
  std::optional<EventTime> recurrence_id;
};

// The first property of each name the import reads, found in one pass.
struct Firsts {
  // These point into the property list given to firsts, so that vector must not change while they
  // are used. Null means the property is absent.
  const Line *uid = nullptr, *dtstart = nullptr, *dtend = nullptr, *summary = nullptr, *rrule = nullptr,
             *categories = nullptr, *status = nullptr, *priority = nullptr, *url = nullptr, *recurrence_id = nullptr;
  // EXDATE and alarm triggers may occur several times, so only their presence is noted here and
  // build walks the list again to read them.
  bool exdate = false, trigger = false;
};

Firsts firsts(const std::vector<Line>& props) {
  Firsts f;
  // A filled slot is left alone, which makes the first of several equal properties win.
  auto take = [](const Line*& slot, const Line& p, std::string_view name) {
    if (!slot && named(p, name)) slot = &p;
  };
  for (const auto& p : props) {
    // The length of the name picks the few candidates worth comparing. A name listed under the
    // wrong length would never match.
    switch (p.name.size()) {
      case 3: take(f.uid, p, "UID"), take(f.url, p, "URL"); break;
      case 5: take(f.dtend, p, "DTEND"), take(f.rrule, p, "RRULE"); break;
      case 6:
        take(f.status, p, "STATUS");
        f.exdate = f.exdate || named(p, "EXDATE");
        break;
      case 7: take(f.dtstart, p, "DTSTART"), take(f.summary, p, "SUMMARY"); break;
      case 8: take(f.priority, p, "PRIORITY"); break;
      case 10: take(f.categories, p, "CATEGORIES"); break;
      case 13: take(f.recurrence_id, p, "RECURRENCE-ID"); break;
      case kAlarmTrigger.size(): f.trigger = f.trigger || named(p, kAlarmTrigger); break;
      default: break;
    }
  }
  return f;
}

// Builds one event from its lines, or gives the reason it can't. A missing or unreadable DTSTART,
// an unreadable DTEND or an unreadable EXDATE entry fails the event; a bad RRULE, priority,
// trigger or RECURRENCE-ID does not.
std::expected<Built, std::string> build(const std::vector<Line>& props) {
  Built b;
  auto& e = b.event.event;
  const Firsts f = firsts(props);
  if (f.uid) b.event.uid = unescape(f.uid->value);
  const Line* dtstart = f.dtstart;
  if (!dtstart) return std::unexpected(std::string("no DTSTART"));
  auto start = line_time(*dtstart);
  if (!start) return std::unexpected(start.error());
  e.start = *start;
  // time_text drops a trailing Z, so the zone has to be taken from the raw line here. TZID wins
  // over Z, and with neither no zone is set.
  if (auto tzid = param(*dtstart, "TZID")) e.tz = std::string(*tzid);
  else if (!dtstart->value.empty() && dtstart->value.back() == 'Z') e.tz = "UTC";
  if (const Line* dtend = f.dtend) {
    auto end = line_time(*dtend);
    if (!end) return std::unexpected(end.error());
    auto kept = kept_end(e.start, *end);
    if (!kept) return std::unexpected(kept.error());
    e.end = *kept;
  }
  // The placeholder goes in first and gives way only to a summary with something besides
  // whitespace. The trim is just a test, so the title keeps its own spacing.
  e.title = kNoTitle;
  if (const Line* summary = f.summary) {
    std::string t = unescape(summary->value);
    if (!text::trim(t).empty()) e.title = std::move(t);
  }
  if (const Line* rrule = f.rrule) {
    // A refused rule costs the event its repeat but not its import; the raw text is stored so that
    // the rule isn't lost.
    if (auto rule = convert_rule(rrule->value)) e.repeat = std::move(*rule);
    else b.event.unsupported_rule = std::string(rrule->value);
  }
  for (const auto& p : props) {
    if (!f.exdate) break;
    if (!named(p, "EXDATE")) continue;
    auto v = param(p, "VALUE");
    const bool date_only = v && *v == "DATE";
    std::size_t pos = 0;
    while (true) {
      // One EXDATE may list several times: `20240501,20240508` adds two exceptions.
      const std::size_t comma = p.value.find(',', pos);
      auto t = time_text(text::trim(p.value.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos)),
                         date_only);
      if (!t) return std::unexpected(t.error());
      e.exceptions.push_back(*t);
      if (comma == std::string_view::npos) break;
      pos = comma + 1;
    }
  }
  if (const Line* cats = f.categories) e.tags = categories(cats->value);
  for (const auto& p : props) {
    if (!f.trigger) break;
    if (!named(p, kAlarmTrigger)) continue;
    // Only leads before the start are reminders; a trigger counted from the
    // end would ring at the wrong time.
    if (auto related = param(p, "RELATED"); related && text::ascii_iequals(*related, "END")) continue;
    // A trigger that isn't a lead, such as a fixed time or a delay after the start, gives no
    // minutes and is dropped.
    if (auto m = trigger_minutes(p.value)) e.reminders.push_back(model::Reminder{*m});
  }
  if (const Line* status = f.status) e.status = status_of(status->value);
  if (const Line* priority = f.priority) e.priority = priority_of(priority->value);
  if (const Line* url = f.url) e.link = std::string(url->value);
  if (const Line* rid = f.recurrence_id) {
    // An unreadable id leaves recurrence_id empty, so the event isn't treated as a moved
    // occurrence.
    if (auto t = line_time(*rid)) b.recurrence_id = *t;
  }
  return b;
}

// Both lists go by the same index, so finish adds to both together or to neither.
struct Import {
  IcsImport out;
  std::vector<std::optional<EventTime>> recurrence_ids;  // beside out.events
};

std::expected<void, error::Error> finish(const std::vector<Line>& props, Import& im) {
  // The limit is tested before building, so once kMaxEvents are held, one more VEVENT ends the
  // import even if it couldn't have been built.
  if (im.out.events.size() >= kMaxEvents) return std::unexpected(fail(fmt::format("more than {} events", kMaxEvents)));
  auto built = build(props);
  if (built) {
    im.out.events.push_back(std::move(built->event));
    im.recurrence_ids.push_back(built->recurrence_id);
    return {};
  }
  // A failed build doesn't fail the import. It leaves an entry such as `abc: no DTSTART`, and once
  // kMaxSkipped entries are held, further failures go unrecorded.
  if (im.out.skipped.size() < kMaxSkipped) {
    const Line* uid = first(props, "UID");
    im.out.skipped.push_back(fmt::format("{}: {}", uid ? unescape(uid->value) : std::string(kNoUid), built.error()));
  }
  return {};
}

// Each moved occurrence takes its original day out of its series.
void apply_moved_occurrences(Import& im) {
  auto& events = im.out.events;
  // The keys view the uid strings inside `events`, so that list must not grow or be reordered
  // while the map is in use. The second loop changes only `exceptions`.
  std::unordered_map<std::string_view, std::size_t> series;
  // The series are collected before any lookup, so a moved occurrence may stand ahead of its
  // series in the text. try_emplace keeps the first series when two share a UID.
  for (std::size_t i = 0; i < events.size(); ++i)
    if (events[i].uid && events[i].event.repeat && !im.recurrence_ids[i]) series.try_emplace(*events[i].uid, i);
  if (series.empty()) return;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (!im.recurrence_ids[i] || !events[i].uid) continue;
    auto it = series.find(*events[i].uid);
    if (it == series.end()) continue;
    auto& s = events[it->second].event;
    const EventTime day = s.start.on(im.recurrence_ids[i]->date());
    // An EXDATE may already name the day, so it is added only when missing.
    if (std::find(s.exceptions.begin(), s.exceptions.end(), day) == s.exceptions.end()) s.exceptions.push_back(day);
  }
}

// The text cut into unfolded lines, viewing `text` where a line is not
// folded and `joined` where it is.
std::expected<std::vector<std::string_view>, error::Error> unfold(std::string_view text, std::deque<std::string>& joined) {
  // A line break followed by a space or tab continues the line before it: `SUMMARY:Tea` and then `
  // m` become `SUMMARY:Team`, with just that one whitespace character removed.
  std::vector<std::string_view> lines;
  std::size_t pieces = 0, pos = 0;
  bool last_joined = false;
  while (true) {
    // After a final newline `pos` equals the text size, so there is nothing to search; the empty
    // piece that results ends the loop.
    const void* hit = pos < text.size() ? std::memchr(text.data() + pos, '\n', text.size() - pos) : nullptr;
    const std::size_t nl = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : std::string_view::npos;
    std::string_view piece = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // Counts physical lines, blank ones and continuations included, so the limit holds however the
    // text is folded.
    if (++pieces > kMaxLines) return std::unexpected(fail(fmt::format("more than {} lines", kMaxLines)));
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    // Blank lines are skipped without touching `last_joined`, so a continuation after one still
    // joins the line before it.
    if (!piece.empty()) {
      if ((piece.front() == ' ' || piece.front() == '\t') && !lines.empty()) {
        if (!last_joined) {
          // The first continuation copies the line into `joined` and later ones append to that
          // copy. A deque fits because adding at its end leaves the earlier strings in place, and
          // `lines` still views them.
          joined.emplace_back(lines.back());
          last_joined = true;
        }
        joined.back().append(piece.substr(1));
        // The append changes the length and may move the buffer, so the view has to be taken again
        // each time.
        lines.back() = joined.back();
      } else {
        lines.push_back(piece);
        last_joined = false;
      }
      // Measured after joining, so a line folded into many short pieces meets the same limit.
      if (lines.back().size() > kMaxLineBytes)
        return std::unexpected(fail(fmt::format("a line is longer than {} bytes", kMaxLineBytes)));
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return lines;
}

}  // namespace

std::expected<IcsImport, error::Error> parse_ics(std::string_view text) {
  if (text.size() > kMaxTextBytes)
    return std::unexpected(fail(fmt::format("{} bytes, the most allowed is {}", text.size(), kMaxTextBytes)));
  // Owns the text of folded lines. It is declared here, not in unfold, so that it lives as long as
  // the views in `lines`, `event` and `alarm`.
  std::deque<std::string> joined;
  auto lines = unfold(text, joined);
  if (!lines) return std::unexpected(lines.error());
  if (lines->empty() || !text::ascii_iequals(text::trim(lines->front()), "BEGIN:VCALENDAR"))
    return std::unexpected(fail("does not start with BEGIN:VCALENDAR"));

  Import im;
  std::size_t depth = 0, recorded = 0;
  bool event_open = false, alarm_open = false;
  std::vector<Line> event, alarm;
  for (std::string_view raw : *lines) {
    auto line = split_line(raw);
    if (!line) continue;
    if (named(*line, "BEGIN")) {
      if (++depth > kMaxDepth) return std::unexpected(fail(fmt::format("components nest deeper than {}", kMaxDepth)));
      // BEGIN:VCALENDAR passes through this loop too and makes the depth 1, so an event directly
      // in the calendar is at 2 and its alarm at 3.
      if (depth == 2 && text::ascii_iequals(line->value, "VEVENT")) {
        event.clear();
        event_open = true;
      } else if (depth == 3 && event_open && text::ascii_iequals(line->value, "VALARM")) {
        alarm.clear();
        alarm_open = true;
      }
      recorded = depth;
    } else if (named(*line, "END")) {
      // An END without a BEGIN must not take the unsigned depth below zero, where it would wrap to
      // a huge number.
      if (depth > 0) --depth;
      recorded = depth;
      if (alarm_open && text::ascii_iequals(line->value, "VALARM")) {
        alarm_open = false;
        // The triggers join the event's lines under a name of their own, by which build finds
        // them. The head goes along because build reads RELATED from it.
        if (event_open)
          for (const auto& p : alarm)
            if (named(p, "TRIGGER")) event.push_back(Line{kAlarmTrigger, p.head, p.value});
      } else if (event_open && text::ascii_iequals(line->value, "VEVENT")) {
        event_open = false;
        if (auto f = finish(event, im); !f) return std::unexpected(f.error());
      }
    } else if ((event_open || alarm_open) && recorded <= 3) {
      (alarm_open ? alarm : event).push_back(*line);
    }
  }
  apply_moved_occurrences(im);
  // `im.out` is a member, not a whole local, so without the explicit move it would be copied.
  return std::move(im.out);
}

// Makes a copy of one line that doesn't depend on `raw`. Names are put in upper case, which
// prop_time relies on to find `VALUE`, and a repeated parameter keeps its last value, as in param.
std::optional<Prop> parse_prop(std::string_view raw) {
  auto line = split_line(raw);
  if (!line) return std::nullopt;
  Prop p;
  p.name = text::ascii_upper(line->name);
  each_param(line->head, [&](std::string_view k, std::string_view v) { p.params[text::ascii_upper(k)] = std::string(v); });
  p.value = std::string(line->value);
  return p;
}

std::expected<EventTime, std::string> prop_time(const Prop& p) {
  auto v = p.params.find("VALUE");
  return time_text(text::trim(p.value), v != p.params.end() && v->second == "DATE");
}

// Rewrites the compact form for EventTime::parse: `20240501T093015Z` becomes `2024-05-01T09:30`,
// and `20240501` becomes `2024-05-01`. Seconds must be digits but are not kept.
std::expected<EventTime, std::string> time_text(std::string_view t, bool date_only) {
  auto bad = [&] { return std::unexpected(fmt::format("cannot read time `{}`", error::first_chars(t, kTimeQuoteChars))); };
  const std::size_t tpos = t.find('T');
  std::string_view date = t, clock;
  if (tpos != std::string_view::npos) {
    date = t.substr(0, tpos);
    clock = t.substr(tpos + 1);
    while (!clock.empty() && clock.back() == 'Z') clock.remove_suffix(1);
    // A clock part contradicts a date-only value, so the text is refused rather than cut down to
    // its day.
    if (clock.size() != 6 || !all_digits(clock) || date_only) return bad();
  }
  if (date.size() != 8 || !all_digits(date)) return bad();
  std::string form;
  form.reserve(16);
  form.append(date.substr(0, 4)).append("-").append(date.substr(4, 2)).append("-").append(date.substr(6, 2));
  if (tpos != std::string_view::npos) form.append("T").append(clock.substr(0, 2)).append(":").append(clock.substr(2, 2));
  auto parsed = EventTime::parse(form);
  if (!parsed) return bad();
  return *parsed;
}

std::string unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out.push_back(s[i]);
      continue;
    }
    // A backslash at the very end has nothing to escape and is dropped. Elsewhere the character
    // after it is kept, except that n or N becomes a line break.
    if (++i == s.size()) break;
    out.push_back(s[i] == 'n' || s[i] == 'N' ? '\n' : s[i]);
  }
  return out;
}

// Gives the minutes before the start for a negative duration: `-P1DT2H30M` is 1440 + 120 + 30 =
// 1590. Text that doesn't start with `-P`, an unknown unit or a sum above UINT32_MAX gives
// nullopt.
std::optional<std::uint32_t> trigger_minutes(std::string_view value) {
  std::string_view v = text::trim(value);
  if (!v.starts_with("-P")) return std::nullopt;
  v.remove_prefix(2);
  const std::size_t t = v.find('T');
  std::string_view days = v.substr(0, t), clock = t == std::string_view::npos ? std::string_view{} : v.substr(t + 1);
  constexpr std::uint64_t kMax = UINT32_MAX;
  std::uint64_t sum = 0;
  if (!days.empty()) {
    const char unit = days.back();
    // Only one count may stand before the T: for `1W2D` this leaves `1W2`, which whole refuses.
    std::string_view n = days.substr(0, days.size() - 1);
    if (!n.empty() && n.front() == '+') n.remove_prefix(1);
    auto count = whole(n, kMax);
    if (!count || (unit != 'W' && unit != 'D')) return std::nullopt;
    // The count is at most UINT32_MAX, so the product fits in 64 bits and can be tested
    // afterwards.
    sum = *count * (unit == 'W' ? kMinutesPerWeek : kMinutesPerDay);
    if (sum > kMax) return std::nullopt;
  }
  std::size_t pos = 0;
  while (pos < clock.size()) {
    std::size_t end = pos;
    while (end < clock.size() && clock[end] >= '0' && clock[end] <= '9') ++end;
    if (end == clock.size()) return std::nullopt;  // digits without a unit
    auto count = whole(clock.substr(pos, end - pos), kMax);
    if (!count) return std::nullopt;
    const char unit = clock[end];
    // Seconds are accepted but add nothing, so `-PT1M30S` gives 1.
    if (unit == 'H') sum += *count * kMinutesPerHour;
    else if (unit == 'M') sum += *count;
    else if (unit != 'S') return std::nullopt;
    if (sum > kMax) return std::nullopt;
    pos = end + 1;
  }
  return static_cast<std::uint32_t>(sum);
}

// Rewrites an RRULE into text that recur::Rule accepts, or refuses it whole. One unhandled part
// such as BYMONTH is enough, because leaving it out would change the days on which the event
// repeats.
std::optional<std::string> convert_rule(std::string_view value) {
  std::string kept;
  std::size_t pos = 0;
  while (true) {
    const std::size_t semi = value.find(';', pos);
    const std::string_view piece = value.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos);
    const std::size_t eq = piece.find('=');
    if (piece.empty() || eq == std::string_view::npos || eq == 0) return std::nullopt;
    const std::string key = text::ascii_upper(piece.substr(0, eq));
    const std::string_view v = piece.substr(eq + 1);
    std::string out;
    if (key == "FREQ" || key == "INTERVAL" || key == "COUNT") {
      out = piece;
    } else if (key == "UNTIL") {
      auto until = time_text(v, false);
      if (!until) return std::nullopt;
      // Only the day is kept, so `20240630T120000Z` loses its clock here.
      out = "UNTIL=" + time::date_text(until->date());
    } else if (key == "BYDAY") {
      for (std::size_t p = 0;;) {
        const std::size_t comma = v.find(',', p);
        const std::size_t len = (comma == std::string_view::npos ? v.size() : comma) - p;
        // Each entry must be two characters long: `MO,WE` passes, while `1MO` and an empty list
        // refuse the rule.
        if (len != 2) return std::nullopt;
        if (comma == std::string_view::npos) break;
        p = comma + 1;
      }
      out = piece;
    } else if (key == "WKST") {
      // Monday is the default week start in iCalendar, so naming it changes nothing and `out`
      // stays empty. Another start can shift a weekly rule with an interval above one, so it is
      // refused.
      if (!text::ascii_iequals(v, "MO")) return std::nullopt;
    } else {
      return std::nullopt;
    }
    if (!out.empty()) {
      if (!kept.empty()) kept.push_back(';');
      kept += out;
    }
    if (semi == std::string_view::npos) break;
    pos = semi + 1;
  }
  auto rule = recur::Rule::parse(kept);
  if (!rule) return std::nullopt;
  return rule->text();
}

}  // namespace calendar::feed::ics
