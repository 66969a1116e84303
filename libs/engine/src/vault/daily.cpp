/*
 * Opens or creates the note of a day, expands template notes into new notes or open buffers, and
 * lays out a month with the days that have notes. Each command reads its parameters, calls one of
 * the plain functions or the templates library, and turns an engine error into a command error.
 * Text from a template is expanded in full before a note is created or a buffer is touched, so a
 * failed read or expansion changes nothing. Nothing is kept between calls: settings, index and
 * buffers all come from the session. The table at the end ties each command name to its handler,
 * and its parameter names must match the ones the handlers look up.
 */
#include "vault/daily.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include <fmt/format.h>

#include "commands/toolkit.hpp"
#include "convert.hpp"
#include "engine/vault/session.hpp"
#include "templates/calendar.hpp"
#include "templates/daily.hpp"
#include "templates/expand.hpp"
#include "templates/format.hpp"
#include "text/unicode.hpp"

namespace engine::vault::daily {

using error::CommandError;
using error::Error;
using session::Session;

namespace {

CommandError invalid_params(std::string message) { return CommandError::make("invalid_params", message); }

// True for an empty string, so callers must check the width as well.
bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Takes digits only and has no overflow check; the widest field passed here has four, so the
// result is at most 9999.
std::uint32_t digits_value(std::string_view s) {
  std::uint32_t v = 0;
  for (char c : s) v = v * 10 + static_cast<std::uint32_t>(c - '0');
  return v;
}

templates::date::DateTime midnight(const templates::date::Date& day) {
  // Midnight of a valid day is always a valid date-time.
  return *templates::date::DateTime::make(day, 0, 0, 0);
}

// The given path goes through note_path before it is read, so a name refused there never reaches
// read_text.
std::expected<std::string, Error> template_text(const Session& s, std::string_view tmpl) {
  auto checked = s.note_path(tmpl);
  if (!checked) return std::unexpected(checked.error());
  return s.read_text(*checked);
}

}  // namespace

// Splits at the first two dashes, then checks widths, digits and finally the calendar, so the
// message names the first rule broken. "2026-1-05" fails on width, and so does "2026-01-02-3",
// whose day field is "02-3".
std::expected<templates::date::Date, CommandError> parse_date(std::string_view text) {
  const auto fail = [&](std::string_view why) {
    return std::unexpected(invalid_params(fmt::format("`{}` is not a YYYY-MM-DD date: {}", text, why)));
  };
  const std::size_t first = text.find('-');
  if (first == std::string_view::npos) return fail("the month is missing");
  const std::size_t second = text.find('-', first + 1);
  if (second == std::string_view::npos) return fail("the day is missing");
  const std::string_view year = text.substr(0, first);
  const std::string_view month = text.substr(first + 1, second - first - 1);
  const std::string_view day = text.substr(second + 1);
  if (year.size() != 4 || month.size() != 2 || day.size() != 2) {
    return fail("the fields must be four, two and two digits wide");
  }
  if (!all_digits(year)) return fail("the year is not a number");
  if (!all_digits(month)) return fail("the month is not a number");
  if (!all_digits(day)) return fail("the day is not a number");
  // The widths checked above keep month and day at 99 or less, so the casts to 8 bits lose
  // nothing. Whether the day exists in that month is left to Date::make.
  auto date = templates::date::Date::make(static_cast<std::int32_t>(digits_value(year)),
                                          static_cast<std::uint8_t>(digits_value(month)),
                                          static_cast<std::uint8_t>(digits_value(day)));
  if (!date) return std::unexpected(invalid_params(date.error().message()));
  return *date;
}

// Only an absent name gives the fallback: a null, a string or a fraction is an error, so a
// mistyped value is not silently replaced by the default.
std::expected<std::int32_t, CommandError> optional_integer(const json::Value& params, std::string_view name,
                                                           std::int32_t fallback) {
  if (!params.is_object()) return fallback;
  auto it = params.find(name);
  if (it == params.end()) return fallback;
  constexpr auto lo = std::numeric_limits<std::int32_t>::min();
  constexpr auto hi = std::numeric_limits<std::int32_t>::max();
  // Unsigned values are compared as unsigned, since a large one cast to a signed type first could
  // turn negative and slip past the upper bound. 3000000000 is reported as out of the 32-bit
  // range, while 2^63 and above get the plain "must be an integer" message.
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v >= (std::uint64_t{1} << 63)) return std::unexpected(invalid_params(fmt::format("`{}` must be an integer", name)));
    if (v > static_cast<std::uint64_t>(hi)) {
      return std::unexpected(invalid_params(fmt::format("`{}` is {}, out of the 32-bit range", name, v)));
    }
    return static_cast<std::int32_t>(v);
  }
  if (it->is_number_integer()) {
    const auto v = it->get<std::int64_t>();
    if (v < lo || v > hi) return std::unexpected(invalid_params(fmt::format("`{}` is {}, out of the 32-bit range", name, v)));
    return static_cast<std::int32_t>(v);
  }
  return std::unexpected(invalid_params(fmt::format("`{}` must be an integer", name)));
}

// "Journal/Plan.md" gives "Plan". The result is a view into `path`, so it is copied wherever it
// has to live longer than the path.
std::string_view file_stem(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (session::is_markdown(name)) name.remove_suffix(3);
  return name;
}

// Finds the day's path from the configured folder and format, returns the note if it is there, and
// creates it otherwise. An existing file is reported with `created` false and is neither read nor
// changed.
std::expected<DailyNote, Error> daily_note(Session& s, const templates::date::Date& day) {
  auto built = templates::daily::daily_note_path(s.config.daily_folder, s.config.daily_format, day);
  if (!built) return std::unexpected(error::from_templates(std::move(built.error())));
  auto path = s.note_path(*built);
  if (!path) return std::unexpected(path.error());
  // A daily note in a reserved folder is refused even when something is
  // already there.
  auto resolved = s.vault.resolve_mutating(*path);
  if (!resolved) return std::unexpected(error::from_vault(std::move(resolved.error())));
  // The file system is asked, not the index, so a file the index does not list still counts as the
  // day's note.
  struct stat st {};
  if (::stat(resolved->c_str(), &st) == 0) {
    // A folder of that name is not the day's note.
    if (S_ISDIR(st.st_mode)) return std::unexpected(Error::exists(*path));
    return DailyNote{std::move(*path), false};
  }
  // ENOENT and ENOTDIR both mean that nothing is at this path. Any other failure, such as a denied
  // lookup, leaves the question open, so it is returned instead of creating a note.
  if (errno != ENOENT && errno != ENOTDIR) {
    return std::unexpected(error::from_vault(::vault::io("stat", *resolved, errno)));
  }
  std::string content;
  // Without a configured template the note starts empty.
  if (s.config.daily_template) {
    auto tmpl = s.read_text(*s.config.daily_template);
    if (!tmpl) return std::unexpected(tmpl.error());
    // The variables are expanded for midnight of the requested day, not for the present moment, so
    // a note opened for another day carries that day's date.
    content = templates::expand::expand(*tmpl, {std::string(file_stem(*path)), midnight(day)});
  }
  if (auto created = s.create_note(*path, content); !created) return std::unexpected(created.error());
  return DailyNote{std::move(*path), true};
}

// Trailing slashes are taken off the folder first, so "Templates/" and "Templates" select the same
// notes.
std::vector<std::string> list_templates(const Session& s) {
  std::string_view folder = s.config.templates_folder;
  while (folder.ends_with('/')) folder.remove_suffix(1);
  std::vector<std::string> out;
  for (std::string_view note : s.index.notes()) {
    // The slash after the folder name must match too: "Temp" does not take in "Templates/a.md". An
    // empty folder setting selects every note in the index.
    if (folder.empty() || (note.size() > folder.size() && note.starts_with(folder) && note[folder.size()] == '/')) {
      out.emplace_back(note);
    }
  }
  return out;
}

namespace {

// The template's saved text expanded for the note `title_path`; the clock is
// read only once the template has been read.
std::expected<std::string, Error> expanded_template(const Session& s, std::string_view tmpl,
                                                    std::string_view title_path, std::int32_t utc_offset) {
  auto text = template_text(s, tmpl);
  if (!text) return std::unexpected(text.error());
  auto now = templates::date::DateTime::now_with_offset(utc_offset);
  if (!now) return std::unexpected(error::from_templates(std::move(now.error())));
  return templates::expand::expand(*text, {std::string(file_stem(title_path)), *now});
}

}  // namespace

// The title variable comes from the new note's path, not from the template's. The note is created
// last, so a template that cannot be read leaves no empty note behind.
std::expected<void, Error> create_from_template(Session& s, std::string_view tmpl, std::string_view path,
                                                std::int32_t utc_offset) {
  auto expanded = expanded_template(s, tmpl, path, utc_offset);
  if (!expanded) return std::unexpected(expanded.error());
  return s.create_note(path, *expanded);
}

// Works on the open buffer and writes no file. The template is expanded before the buffer is
// fetched, so the buffer pointer is used straight away with no session call in between.
std::expected<std::size_t, Error> insert_template(Session& s, std::string_view path, std::string_view tmpl,
                                                  std::optional<std::uint64_t> offset, std::int32_t utc_offset) {
  auto expanded = expanded_template(s, tmpl, path, utc_offset);
  if (!expanded) return std::unexpected(expanded.error());
  auto buffer = s.buffer_mut(path);
  if (!buffer) return std::unexpected(buffer.error());
  // An offset too large for size_t is capped, not wrapped, so it cannot land on a valid position
  // by accident; apply then judges the range. With no offset the text goes at the end.
  const std::size_t at =
      offset ? static_cast<std::size_t>(std::min<std::uint64_t>(*offset, std::numeric_limits<std::size_t>::max()))
             : (*buffer)->text.size();
  // Start and end are equal, so nothing is removed and the whole template becomes a single edit.
  if (auto applied = (*buffer)->apply(at, at, *expanded); !applied) return std::unexpected(applied.error());
  return expanded->size();
}

namespace {

using commands::command_error;

// Reads the clock as expanded_template does, but gives the error in the form a command returns.
std::expected<templates::date::DateTime, CommandError> now_at(std::int32_t offset) {
  auto now = templates::date::DateTime::now_with_offset(offset);
  if (!now) return std::unexpected(command_error(error::from_templates(std::move(now.error()))));
  return *now;
}

}  // namespace

// The offset is read even when a date is given, so a malformed one is refused either way.
std::expected<json::Value, CommandError> command_daily_open(Session& s, const json::Value& params) {
  auto offset = optional_integer(params, "utc_offset_minutes", 0);
  if (!offset) return std::unexpected(offset.error());
  templates::date::Date day;
  // Points into `params`, which outlives its use here, so the string is not copied.
  const json::Value* date = nullptr;
  if (params.is_object()) {
    if (auto it = params.find("date"); it != params.end() && it->is_string()) date = &*it;
  }
  if (date) {
    auto parsed = parse_date(date->get_ref<const std::string&>());
    if (!parsed) return std::unexpected(parsed.error());
    day = *parsed;
  } else {
    // The offset decides which day is "today": at 23:30 UTC an offset of 120 minutes gives 01:30
    // on the next day.
    auto now = now_at(*offset);
    if (!now) return std::unexpected(now.error());
    day = now->date();
  }
  auto note = daily_note(s, day);
  if (!note) return std::unexpected(command_error(note.error()));
  return commands::checked(json::Value{{"path", note->path}, {"created", note->created}});
}

std::expected<json::Value, CommandError> command_calendar_month(Session& s, const json::Value& params) {
  auto year = optional_integer(params, "year", 0);
  if (!year) return std::unexpected(year.error());
  // The fallback 0 lies outside 1 to 12, so a missing month is refused by the same check as a bad
  // one. That check must also precede the narrowing to 8 bits below, where 257 would turn into 1.
  auto month = optional_integer(params, "month", 0);
  if (!month) return std::unexpected(month.error());
  if (*month < 1 || *month > 12) return std::unexpected(invalid_params("`month` must be between 1 and 12"));
  const templates::date::Weekday week_start = s.config.week_start;
  auto grid = templates::calendar::month_grid(*year, static_cast<std::uint8_t>(*month),
                                              static_cast<std::uint8_t>(week_start));
  if (!grid) return std::unexpected(command_error(error::from_templates(std::move(grid.error()))));
  json::Value weeks = json::Value::array();
  for (const auto& row : *grid) {
    json::Value cells = json::Value::array();
    // A grid cell without a value becomes null, so each row keeps its length and the columns stay
    // aligned with the weekdays.
    for (const auto& cell : row) cells.push_back(cell ? json::Value(*cell) : json::Value(nullptr));
    weeks.push_back(std::move(cells));
  }
  std::vector<int> days;
  for (std::string_view note : s.index.notes()) {
    // Each note's stem is read back through the daily format; a name that does not parse, or that
    // belongs to another month, is passed over.
    auto date = templates::daily::parse_daily_name(s.config.daily_format, file_stem(note));
    if (date && date->year() == *year && date->month() == *month) days.push_back(date->day());
  }
  // Sorting by number makes the result independent of the order in which the index gives its
  // notes.
  std::sort(days.begin(), days.end());
  return commands::checked(json::Value{{"year", *year},
                                    {"month", *month},
                                    {"week_start", text::to_lower(templates::format::weekday_name(week_start, true))},
                                    {"weeks", std::move(weeks)},
                                    {"days_with_notes", days}});
}

std::expected<json::Value, CommandError> command_template_list(Session& s, const json::Value&) {
  std::vector<std::string> list = list_templates(s);
  // The count is taken before the list is moved into the reply.
  const std::size_t count = list.size();
  return commands::checked(json::Value{{"count", count}, {"templates", std::move(list)}});
}

// All three parameters are read before any work starts, so a bad one cannot leave a note behind.
// `created` is constant because an existing note is an error here, unlike in daily.open.
std::expected<json::Value, CommandError> command_template_create_note(Session& s, const json::Value& params) {
  auto tmpl = commands::text_param(params, "template");
  if (!tmpl) return std::unexpected(tmpl.error());
  auto path = commands::text_param(params, "path");
  if (!path) return std::unexpected(path.error());
  auto offset = optional_integer(params, "utc_offset_minutes", 0);
  if (!offset) return std::unexpected(offset.error());
  if (auto made = create_from_template(s, *tmpl, *path, *offset); !made) {
    return std::unexpected(command_error(made.error()));
  }
  return commands::checked(json::Value{{"path", *path}, {"created", true}});
}

std::expected<json::Value, CommandError> command_template_insert(Session& s, const json::Value& params) {
  auto path = commands::text_param(params, "path");
  if (!path) return std::unexpected(path.error());
  auto tmpl = commands::text_param(params, "template");
  if (!tmpl) return std::unexpected(tmpl.error());
  // Left empty when the parameter is absent, which insert_template takes as the end of the buffer;
  // an explicit 0 means the start.
  std::optional<std::uint64_t> offset;
  if (auto it = params.find("offset"); params.is_object() && it != params.end()) {
    if (it->is_number_unsigned()) {
      offset = it->get<std::uint64_t>();
    } else if (it->is_number_integer()) {
      const auto v = it->get<std::int64_t>();
      // A negative value must be stopped before the cast, which would turn -1 into the largest
      // unsigned number. Offsets past the end are not checked here but by the edit itself.
      if (v < 0) return std::unexpected(invalid_params(fmt::format("`offset` is {}, it must be from 0 up", v)));
      offset = static_cast<std::uint64_t>(v);
    } else {
      return std::unexpected(invalid_params("`offset` must be an integer"));
    }
  }
  auto utc = optional_integer(params, "utc_offset_minutes", 0);
  if (!utc) return std::unexpected(utc.error());
  auto inserted = insert_template(s, *path, *tmpl, offset, *utc);
  if (!inserted) return std::unexpected(command_error(inserted.error()));
  bool dirty = false;
  // insert_template returns only a byte count, so the buffer is fetched again to report its state
  // after the edit.
  if (auto buffer = s.buffer_mut(*path); buffer) dirty = (*buffer)->is_dirty();
  return commands::checked(json::Value{{"path", *path}, {"inserted", *inserted}, {"dirty", dirty}});
}

// Builds the command table afresh on each call. A parameter marked as not required must have a
// default in its handler.
std::vector<spec::CommandSpec<Session>> specs() {
  using Spec = spec::CommandSpec<Session>;
  using params::ParamKind;
  using params::param;
  // Three commands share this parameter; only its description differs, as daily.open uses the
  // offset to pick the day and the others to fill variables.
  const auto utc = [](std::string_view doc) { return param("utc_offset_minutes", ParamKind::Integer, false, doc); };
  constexpr std::string_view kVarsOffset = "UTC offset for the {{date}} and {{time}} variables, 0 by default";
  constexpr std::string_view kTemplate = "vault path of the template note (see template.list)";
  std::vector<Spec> out;

  // Needs a writable session even for a day whose note exists, since whether it must be created is
  // known only once the command runs.
  Spec open = Spec::make("daily.open", "Open daily note", "Opens or creates the daily note of a day, today by default",
                         commands::writable<Session>, command_daily_open);
  open.menu_path = {"File", "Daily note"};
  open.params = {param("date", ParamKind::String, false, "the day as YYYY-MM-DD, today by default"),
                 utc("UTC offset for 'today', minutes east of Greenwich, 0 by default")};
  out.push_back(std::move(open));

  // Available in every session state, as it only reads the settings and the index.
  Spec month = Spec::make("calendar.month", "Calendar month", "The month grid and the days that have a daily note",
                          commands::always<Session>, command_calendar_month);
  month.menu_path = {"View", "Calendar"};
  month.params = {param("year", ParamKind::Integer, true, "the calendar year, for example 2026"),
                  param("month", ParamKind::Integer, true, "the month, 1 to 12")};
  out.push_back(std::move(month));

  out.push_back(Spec::make("template.list", "List templates", "Lists the notes of the templates folder",
                           commands::always<Session>, command_template_list));

  Spec create = Spec::make("template.create_note", "New note from template",
                           "Creates a note from a template, failing when the note exists", commands::writable<Session>,
                           command_template_create_note);
  create.params = {param("template", ParamKind::String, true, kTemplate),
                   param("path", ParamKind::String, true, "note path to create, ending in .md"), utc(kVarsOffset)};
  out.push_back(std::move(create));

  Spec insert = Spec::make("template.insert", "Insert template", "Expands a template into an open buffer at a byte offset",
                           commands::writable<Session>, command_template_insert);
  insert.params = {param("path", ParamKind::String, true, "note path of the open buffer"),
                   param("template", ParamKind::String, true, kTemplate),
                   param("offset", ParamKind::Integer, false, "byte offset to insert at, the end of the buffer by default"),
                   utc(kVarsOffset)};
  out.push_back(std::move(insert));
  return out;
}

}  // namespace engine::vault::daily
