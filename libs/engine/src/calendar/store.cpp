/*
 * Turns event ids and field changes into checked reads and writes of single event notes. An id
 * passes `event_id` before `load_event` reads the note and parses it; changes go through
 * `apply_fields`, then `render`, and reach the vault by `save_text` or `create_event`. Both of
 * those ask `resolves_inside` just before writing, because the textual check of an id cannot see
 * where links lead. Failures come back as command errors, many of them built by `invalid`.
 */
#include "calendar/store.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "calendar/file.hpp"
#include "calendar/load.hpp"
#include "calendar/recur.hpp"
#include "commands/toolkit.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace engine::calendar::store {

namespace {

std::string keys_list() {
  std::string out;
  for (auto k : ::calendar::model::kEventKeys) {
    if (!out.empty()) out += ", ";
    out += k;
  }
  return out;
}

// The folder without the closing slash that `folder_prefix` puts on it. The prefix must not be
// empty, as `pop_back` needs a character to remove.
std::string folder_of(const Session& s) {
  std::string prefix = load::folder_prefix(s.config.calendar_folder);
  prefix.pop_back();
  return prefix;
}

bool md_extension(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  // A dot in first place does not count as an extension, so `.md` alone is refused while `a.MD`
  // passes.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = name.substr(dot + 1);
  return ext.size() == 2 && (ext[0] == 'm' || ext[0] == 'M') && (ext[1] == 'd' || ext[1] == 'D');
}

// Compares whole segments, so `a/../b` is refused but `a/..b` is fine. Empty segments pass.
bool plain_path(std::string_view path) {
  if (path.find('\\') != std::string_view::npos) return false;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    auto slash = path.find('/', pos);
    const std::string_view seg = path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    if (seg == "." || seg == "..") return false;
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  return true;
}

// Whether the note, links followed, still lies in the calendar folder.
bool resolves_inside(const Session& s, std::string_view id) {
  auto target = s.vault.resolve(id);
  auto folder = s.vault.resolve(folder_of(s));
  if (!target || !folder) return false;
  std::error_code ec;
  // `weakly_canonical` accepts a path whose last parts do not exist yet, which lets `create_event`
  // ask about a note before making it.
  const auto t = std::filesystem::weakly_canonical(*target, ec);
  if (ec) return false;
  const auto f = std::filesystem::weakly_canonical(*folder, ec);
  if (ec) return false;
  // The comparison goes by path components, not by characters: from `/v/cal`, `/v/cal/a.md` gives
  // `a.md`, while `/v/cal2/a.md` gives `../cal2/a.md` and is refused. A result of `.` is the
  // folder itself, which is no note.
  auto rel = t.lexically_relative(f);
  return !rel.empty() && *rel.begin() != ".." && rel != ".";
}

error::CommandError from(const error::Error& e) { return commands::command_error(e); }

}  // namespace

error::CommandError invalid(std::string message) { return error::CommandError::make("invalid_params", message); }

std::expected<void, error::CommandError> check_event_keys(const json::Value& object) {
  // Stops at the first unknown key and names it along with the full list of allowed ones.
  for (const auto& [key, value] : object.items()) {
    bool known = false;
    for (auto k : ::calendar::model::kEventKeys) known = known || k == key;
    if (!known) return std::unexpected(invalid(fmt::format("`{}` is not an event field; use {}", key, keys_list())));
  }
  return {};
}

std::expected<std::string, error::CommandError> event_id(const Session& s, std::string_view given) {
  const std::string id(text::trim(given));
  const std::string prefix = load::folder_prefix(s.config.calendar_folder);
  if (!plain_path(id) || !id.starts_with(prefix) || !md_extension(id))
    return std::unexpected(invalid(fmt::format("`{}` is not an event file under `{}/`", given, folder_of(s))));
  return id;
}

// The returned id is the trimmed one, and the raw text travels with the event so that a later save
// can write into it.
std::expected<Loaded, error::CommandError> load_event(Session& s, std::string_view given) {
  auto id = event_id(s, given);
  if (!id) return std::unexpected(id.error());
  auto path = s.note_path(*id);
  if (!path) return std::unexpected(from(path.error()));
  auto text = s.read_text(*path);
  if (!text) return std::unexpected(from(text.error()));
  auto event = ::calendar::file::parse_event(*text);
  if (!event) return std::unexpected(invalid(fmt::format("{}: {}", *id, event.error().message())));
  return Loaded{*id, std::move(*text), std::move(*event)};
}

// Without a text the writer starts a new note, as `create_event` does; with one, it works the
// event into that text.
std::expected<std::string, error::CommandError> render(std::optional<std::string_view> text, const Event& event) {
  auto out = ::calendar::file::write_event(text, event);
  if (!out) return std::unexpected(invalid(out.error().message()));
  return *out;
}

std::expected<void, error::CommandError> save_text(Session& s, std::string_view id, std::string_view text) {
  if (!resolves_inside(s, id))
    return std::unexpected(invalid(fmt::format("`{}` leads outside `{}/`", id, folder_of(s))));
  auto written = s.write_note(id, text);
  if (!written) return std::unexpected(from(written.error()));
  return {};
}

// Rendering comes first, so an event the writer refuses never reaches the file.
std::expected<void, error::CommandError> save_event(Session& s, std::string_view id, std::string_view text,
                                                    const Event& event) {
  auto rendered = render(text, event);
  if (!rendered) return std::unexpected(rendered.error());
  return save_text(s, id, *rendered);
}

// Runs of characters other than a-z and 0-9 become one hyphen, and none stands at either end:
// `Café Déjà vu!` gives `caf-d-j-vu`. Hyphens count toward `kMaxSlugChars`, and a title with
// nothing usable gives `event`.
std::string slug(std::string_view title) {
  std::string lowered = text::to_lower(title);
  std::string out;
  std::size_t chars = 0;
  for (std::size_t pos = 0; pos < lowered.size() && chars < kMaxSlugChars;) {
    auto d = text::decode_at(lowered, pos);
    // A decoded length of zero still moves one byte on, or the loop would never end.
    pos += d.len == 0 ? 1 : d.len;
    const char32_t c = d.cp;
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out.push_back(static_cast<char>(c));
      ++chars;
    } else if (!out.empty() && out.back() != '-') {
      out.push_back('-');
      ++chars;
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out.empty() ? "event" : out;
}

// Tries `2026-10-20-standup`, then `2026-10-20-standup-2`, `-3` and so on, up to `kMaxNameTries`
// names.
std::expected<std::string, error::CommandError> create_event(Session& s, const Event& event) {
  auto text = render(std::nullopt, event);
  if (!text) return std::unexpected(text.error());
  const std::string base = fmt::format("{}-{}", ::calendar::time::date_text(event.start.date()), slug(event.title));
  const std::string folder = folder_of(s);
  const auto notes = s.index.notes();
  for (std::size_t n = 1; n <= kMaxNameTries; ++n) {
    const std::string name = n == 1 ? base : fmt::format("{}-{}", base, n);
    const std::string id = fmt::format("{}/{}.md", folder, name);
    if (std::find(notes.begin(), notes.end(), id) != notes.end()) continue;
    if (!resolves_inside(s, id)) return std::unexpected(invalid(fmt::format("`{}` leads outside `{}/`", id, folder)));
    auto made = s.create_note(id, *text);
    if (made) return id;
    // The list of notes was taken before the loop and may lack a file that is on disk, so an
    // `exists` answer also moves on to the next number.
    if (made.error().code() == "exists") continue;
    return std::unexpected(from(made.error()));
  }
  return std::unexpected(invalid("too many events share this name; rename one"));
}

void discard_created(Session& s, std::string_view id) {
  // The index is refreshed only after a successful removal. Failures are not reported, as the
  // caller already has an error to return.
  if (s.vault.delete_permanently(id)) (void)s.refresh_paths({std::string(id)});
}

// Works by merging the fields into the event's JSON form and reading the result back, so
// `from_json` judges the event as a whole. A null removes a field; a key left out keeps its value.
std::expected<Event, error::CommandError> apply_fields(const Event& event, const json::Value& fields) {
  if (!fields.is_object()) return std::unexpected(invalid("`fields` must be an object"));
  if (auto k = check_event_keys(fields); !k) return std::unexpected(k.error());
  json::Value object = ::calendar::model::to_json(event);
  for (const auto& [key, value] : fields.items()) {
    if (value.is_null())
      object.erase(key);
    else
      object[key] = value;
  }
  auto changed = ::calendar::model::from_json(object);
  if (!changed) return std::unexpected(invalid("bad field: " + changed.error().text()));
  // A new start without an `end` key carries the old end along with it. An `end` given as null
  // counts as given, so it clears the end instead.
  if (fields.contains("start") && !fields.contains("end"))
    changed->end = event.end ? load::shifted_end(event.start, *event.end, changed->start) : std::nullopt;
  // The rule is parsed just to refuse a bad one before anything is saved; the text itself is kept
  // as given.
  if (changed->repeat) {
    auto rule = ::calendar::recur::Rule::parse(*changed->repeat);
    if (!rule) return std::unexpected(invalid(rule.error().message()));
  }
  return *changed;
}

std::expected<std::optional<EventTime>, error::CommandError> time_param(const json::Value& params,
                                                                        std::string_view name) {
  // Params that are no object, a missing key and a null all mean "not given", which is a success
  // with an empty value; a value of another type or an unreadable time is an error.
  if (!params.is_object()) return std::optional<EventTime>{};
  auto it = params.find(name);
  if (it == params.end() || it->is_null()) return std::optional<EventTime>{};
  if (!it->is_string())
    return std::unexpected(invalid(fmt::format("`{}` must be text like 2026-10-20 or 2026-10-20T09:30", name)));
  auto t = EventTime::parse(it->get<std::string>());
  if (!t) return std::unexpected(invalid(fmt::format("`{}`: {}", name, t.error().message())));
  return std::optional<EventTime>(*t);
}

}  // namespace engine::calendar::store
