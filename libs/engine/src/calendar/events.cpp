/*
 * Carries out the commands that create, change and delete events and that open an event's meeting
 * note. Changes to an existing event first pass through `resolve`, which turns the parameters into
 * a target; the series code then does the work and `report` turns its outcome into the answer. New
 * events are checked here before the store writes them. The meeting note is made first and
 * recorded in the event afterwards, which is how a later call finds it again.
 */
#include "calendar/events.hpp"

#include <fmt/format.h>

#include "calendar/quickadd.hpp"
#include "calendar/read.hpp"
#include "calendar/recur.hpp"
#include "calendar/store.hpp"
#include "commands/toolkit.hpp"
#include "text/ascii.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"
#include "vault/daily.hpp"

namespace engine::calendar::events {

namespace {

using store::invalid;

constexpr std::size_t kMaxNoteTitleChars = 80;

std::string strip_slashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

// Turns an event title into one that can stand in a file name. Unwanted characters become spaces
// first, then the words are joined again: "Q3: plan/review" becomes "Q3 plan review".
std::string meeting_title(std::string_view title) {
  std::string spaced;
  for (std::size_t pos = 0; pos < title.size();) {
    auto d = text::decode_at(title, pos);
    // A decoded length of 0 still moves on by one byte, otherwise the loop would never end.
    const std::size_t len = d.len == 0 ? 1 : d.len;
    const char32_t c = d.cp;
    // Replaces control characters and punctuation that file names or wiki links give a meaning to.
    // A slash left in place would turn part of the title into a folder.
    const bool bad = c < 0x20 || (c >= 0x7F && c <= 0x9F) || std::u32string_view(U"\"#*/:<>?[\\]^|").find(c) != std::u32string_view::npos;
    if (bad)
      spaced.push_back(' ');
    else
      spaced.append(title.substr(pos, len));
    pos += len;
  }
  std::string joined;
  std::size_t pos = 0;
  while (pos < spaced.size()) {
    // Split at Unicode white space.
    std::size_t start = pos;
    while (start < spaced.size() && text::is_white_space(text::decode_at(spaced, start).cp))
      start += std::max<std::size_t>(1, text::decode_at(spaced, start).len);
    std::size_t end = start;
    while (end < spaced.size() && !text::is_white_space(text::decode_at(spaced, end).cp))
      end += std::max<std::size_t>(1, text::decode_at(spaced, end).len);
    // A space is added only between two words, so runs of white space shrink to one and none stays
    // at either end.
    if (end > start) {
      if (!joined.empty()) joined.push_back(' ');
      joined.append(spaced, start, end - start);
    }
    pos = end;
  }
  std::string cut(::calendar::error::first_chars(joined, kMaxNoteTitleChars));
  // A title made only of replaced characters or white space leaves nothing, so a fixed word keeps
  // the file name from ending after the date.
  return cut.empty() ? "Meeting" : cut;
}

}  // namespace

// An event without a repeat rule is returned at once with scope All, so `scope` and `occurrence`
// are not even looked at. For a repeating event `scope` is required, and "this" and "following"
// also need an `occurrence`.
std::expected<series::Target, error::CommandError> resolve(Session& s, const json::Value& params) {
  TRY_PARAM(id, commands::text_param(params, "id"));
  auto loaded = store::load_event(s, id);
  if (!loaded) return std::unexpected(loaded.error());
  series::Target t{loaded->id, std::move(loaded->text), std::move(loaded->event), series::Scope::All, std::nullopt};
  if (!t.event.repeat) return t;
  auto scope = commands::optional_text(params, "scope");
  if (!scope) return std::unexpected(invalid("this event repeats: say which part with `scope`: this, following or all"));
  if (*scope == "all") return t;
  if (*scope != "this" && *scope != "following")
    return std::unexpected(invalid(fmt::format("scope `{}` is not one of this, following, all", *scope)));
  t.scope = *scope == "this" ? series::Scope::This : series::Scope::Following;
  TRY_PARAM(given, store::time_param(params, "occurrence"));
  if (!given) return std::unexpected(invalid("`occurrence` is needed with scope this or following"));
  // The given time is not used directly: the series code matches it against the event's own rule
  // and may refuse it.
  auto occurrence = series::target(t.event, *given);
  if (!occurrence) return std::unexpected(occurrence.error());
  t.occurrence = *occurrence;
  return t;
}

Result report(const series::Outcome& o) {
  return commands::checked(json::Value{{"changed", o.changed}, {"created", o.created}, {"deleted", o.deleted}});
}

Result add(Session& s, const json::Value& params) {
  const bool has_text = params.is_object() && params.contains("text") && params["text"].is_string();
  const bool has_event = params.is_object() && params.contains("event");
  // Equal flags mean that both were given or neither was. A `text` that is not a string counts as
  // not given, while an `event` of any type counts and is refused below if it is not an object.
  if (has_text == has_event) return std::unexpected(invalid("give exactly one of `text` and `event`"));
  ::calendar::model::Event event;
  if (has_event) {
    const auto& obj = params["event"];
    if (!obj.is_object()) return std::unexpected(invalid("`event` must be an object"));
    if (auto k = store::check_event_keys(obj); !k) return std::unexpected(k.error());
    auto read = ::calendar::model::from_json(obj);
    if (!read) return std::unexpected(invalid("bad event: " + read.error().text()));
    event = std::move(*read);
    if (event.repeat) {
      // The parsed rule is thrown away; parsing serves only to refuse a bad rule before anything
      // is written.
      auto rule = ::calendar::recur::Rule::parse(*event.repeat);
      if (!rule) return std::unexpected(invalid(rule.error().message()));
    }
  } else {
    // Quick text can name days relative to the current one, so the parser needs today's date as
    // its starting point.
    TRY_PARAM(day, read::today(params));
    auto parsed = ::calendar::quickadd::parse_quick(params["text"].get<std::string>(), day);
    if (!parsed) return std::unexpected(error::CommandError::make("unreadable", parsed.error().message()));
    event = std::move(*parsed);
  }
  TRY_PARAM(path, store::create_event(s, event));
  return json::Value{{"event", ::calendar::model::to_json(event)}, {"path", path}};
}

Result edit(Session& s, const json::Value& params) {
  TRY_PARAM(t, resolve(s, params));
  if (!params.is_object() || !params.contains("fields")) return std::unexpected(invalid("`fields` is needed"));
  TRY_PARAM(outcome, series::edit(s, t, params["fields"]));
  return report(outcome);
}

Result move_event(Session& s, const json::Value& params) {
  TRY_PARAM(t, resolve(s, params));
  TRY_PARAM(start, store::time_param(params, "start"));
  if (!start) return std::unexpected(invalid("`start` is needed"));
  // A move is an edit whose only field is `start`, so it follows the same scope rules as `edit`.
  TRY_PARAM(outcome, series::edit(s, t, json::Value{{"start", start->text()}}));
  return report(outcome);
}

Result delete_event(Session& s, const json::Value& params) {
  TRY_PARAM(t, resolve(s, params));
  TRY_PARAM(outcome, series::delete_part(s, t));
  return report(outcome);
}

// Returns the event's existing note or makes a new one, from the vault's Meeting.md template when
// that can be read and from a built-in body otherwise.
Result note(Session& s, const json::Value& params) {
  TRY_PARAM(id, commands::text_param(params, "id"));
  TRY_PARAM(loaded, store::load_event(s, id));
  // A recorded note counts only while its file can still be read. If it was deleted or renamed,
  // the code goes on to make a new one and replaces the stale path.
  if (loaded.event.note) {
    auto path = s.note_path(*loaded.event.note);
    if (path && s.read_text(*path)) return json::Value{{"created", false}, {"path", *loaded.event.note}};
  }
  const std::string folder = strip_slashes(commands::optional_text(params, "folder").value_or("Meetings"));
  const std::string path = fmt::format("{}/{} {}.md", folder, ::calendar::time::date_text(loaded.event.start.date()),
                                       meeting_title(loaded.event.title));
  // Wiki links leave out the extension, so an id such as "a/standup.md" gives "[[a/standup]]".
  std::string link_target = loaded.id;
  while (link_target.ends_with(".md")) link_target.resize(link_target.size() - 3);
  const std::string link = fmt::format("[[{}]]", link_target);
  const std::string tmpl = fmt::format("{}/Meeting.md", strip_slashes(s.config.templates_folder));
  TRY_PARAM(offset, vault::daily::optional_integer(params, "utc_offset_minutes", 0));
  auto tmpl_path = s.note_path(tmpl);
  if (tmpl_path && s.read_text(*tmpl_path)) {
    if (auto made = vault::daily::create_from_template(s, *tmpl_path, path, offset); !made)
      return commands::failed(made.error());
    // The template knows nothing of the event, so the finished note is read back and the link line
    // added at its end. Trailing white space goes first, which puts the link directly under the
    // last line of text.
    auto text = s.read_note(path);
    if (!text) return commands::failed(text.error());
    std::string body(text::trim_end(*text));
    body += fmt::format("\nEvent: {}\n", link);
    if (auto w = s.write_note(path, body); !w) return commands::failed(w.error());
  } else {
    const std::string body = fmt::format("# {}\n\n- When: {}\n- Event: {}\n\n## Notes\n\n", loaded.event.title,
                                         loaded.event.start.text(), link);
    if (auto made = s.create_note(path, body); !made) return commands::failed(made.error());
  }
  // Saved last, so the event never points to a note that failed to be created.
  loaded.event.note = path;
  if (auto saved = store::save_event(s, loaded.id, loaded.text, loaded.event); !saved)
    return std::unexpected(saved.error());
  return json::Value{{"created", true}, {"path", path}};
}

}  // namespace engine::calendar::events
