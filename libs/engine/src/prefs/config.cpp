/*
 * Reads, checks, repairs and writes the whole session configuration. JSON and TOML input are both
 * wrapped in a view and go through one `read`, which hands nested tables to the reader of each
 * section; the two writers mirror it. Reading settles only the shape of the data: ranges and
 * folder rules are applied by `validate`, which stops at the first problem, or by `repair`, which
 * puts defaults in place of bad values and returns a note for each replacement. Neither is called
 * by `read`, so the caller has to run one of them afterwards.
 */
#include "engine/prefs/config.hpp"

#include <fmt/format.h>

#include <array>

#include "text/ascii.hpp"
#include "text/unicode.hpp"
#include "tomldoc/view.hpp"

namespace engine::prefs::config {

namespace {

using templates::date::Weekday;

// Indexed by the numeric value of `Weekday` in both directions, so the order must match the
// enumeration, with Sunday at 0.
constexpr std::array<std::string_view, 7> kDayNames = {"sunday",   "monday", "tuesday", "wednesday",
                                                       "thursday", "friday", "saturday"};

// Both ends are allowed: 1 and 4096 pass, 0 and 4097 do not.
constexpr std::uint32_t kMinAttachmentMib = 1, kMaxAttachmentMib = 4096;

// Returns a view into the argument's text, so the result must not outlive it. A string made only
// of slashes comes back empty, which is how callers recognise the vault root.
std::string_view strip_slashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

// Puts the setting's key in front of the rule's message, so `/x` for `daily_folder` is reported as
// "daily_folder: `/x` is absolute".
std::expected<void, error::Error> folder_setting(std::string_view key, std::string_view value) {
  if (auto ok = check_folder_path(value); !ok) {
    return std::unexpected(error::Error::config(fmt::format("{}: {}", key, ok.error())));
  }
  return {};
}

// Replaces a folder setting that fails the rule (or names the vault root
// where that is forbidden) by its default, noting why.
void repair_folder(std::string_view key, std::string& value, std::string_view fallback, bool root_forbidden,
                   std::vector<std::string>& notes) {
  // The path rule is tried first, so a value that breaks both rules is noted with the path rule's
  // reason.
  std::string reason;
  if (auto ok = check_folder_path(value); !ok) {
    reason = ok.error();
  } else if (root_forbidden && strip_slashes(value).empty()) {
    reason = "must not be the vault root";
  } else {
    return;
  }
  // The note quotes the rejected value, so it has to be built before the assignment below
  // overwrites it.
  notes.push_back(fmt::format("{}: the bad `{}` is replaced by the default `{}` ({})", key, value, fallback, reason));
  value = fallback;
}

}  // namespace

namespace weekday_field {

// The position of the matching name becomes the enumeration value: `Monday` matches index 1
// whatever its ASCII case. An unknown word or a value that is not a string leaves `out` untouched.
json::ReadResult deserialize(const json::View& v, Weekday& out) {
  std::string word;
  if (auto r = json::read(v, word); !r) return r;
  for (std::size_t i = 0; i < kDayNames.size(); ++i) {
    if (::text::ascii_iequals(word, kDayNames[i])) {
      out = static_cast<Weekday>(i);
      return {};
    }
  }
  return std::unexpected(json::custom_error(
      v, fmt::format("unknown weekday `{}`; use sunday, monday, tuesday, wednesday, thursday, friday or saturday",
                     word)));
}

// The remainder keeps the index inside the table even for a value outside the enumeration; 7 would
// give `sunday`.
std::string_view serialize(Weekday day) { return kDayNames[static_cast<std::size_t>(day) % kDayNames.size()]; }

}  // namespace weekday_field

// Checks run in a fixed order and the first failure is returned, so a caller sees one error at a
// time even if several settings are bad.
std::expected<void, error::Error> SessionConfig::validate() const {
  if (auto r = folder_setting("daily_folder", daily_folder); !r) return r;
  if (auto r = folder_setting("templates_folder", templates_folder); !r) return r;
  if (auto r = folder_setting("attachment_folder", attachment_folder); !r) return r;
  if (auto r = folder_setting("calendar_folder", calendar_folder); !r) return r;
  // A value starting with a slash was already refused as absolute above, so what this catches is
  // the empty string, which the folder rule itself accepts. The other folders may be empty and so
  // name the root.
  if (strip_slashes(calendar_folder).empty()) {
    return std::unexpected(error::Error::config("calendar_folder: must not be the vault root"));
  }
  // An unset template is valid; a set one must follow the same path rule as the folders.
  if (daily_template) {
    if (auto r = folder_setting("daily_template", *daily_template); !r) return r;
  }
  // A format made only of whitespace counts as empty.
  if (text::trim(daily_format).empty()) {
    return std::unexpected(error::Error::config("daily_format: must not be empty"));
  }
  if (auto r = reminders.validate(); !r) return r;
  if (auto r = knowledge.validate(); !r) return r;
  if (auto r = lint.validate(); !r) return r;
  if (auto r = files.validate(); !r) return r;
  // The attachment limit is checked here because `files.validate()` looks only at the folder for
  // new notes. `repair` tests the same bounds, so the two conditions must change together.
  if (files.max_attachment_mib < kMinAttachmentMib || files.max_attachment_mib > kMaxAttachmentMib) {
    return std::unexpected(error::Error::config(fmt::format("files.max_attachment_mib: {} is outside {}..={}",
                                                            files.max_attachment_mib, kMinAttachmentMib,
                                                            kMaxAttachmentMib)));
  }
  return {};
}

// Changes the settings in place and returns the notes in the order of the steps; an empty list
// means that nothing was replaced.
std::vector<std::string> SessionConfig::repair() {
  // Fallbacks come from a default-constructed config, so a default changed in the class takes
  // effect here without further edits.
  const SessionConfig defaults;
  std::vector<std::string> notes;
  repair_folder("daily_folder", daily_folder, defaults.daily_folder, false, notes);
  repair_folder("templates_folder", templates_folder, defaults.templates_folder, false, notes);
  repair_folder("attachment_folder", attachment_folder, defaults.attachment_folder, false, notes);
  repair_folder("calendar_folder", calendar_folder, defaults.calendar_folder, true, notes);
  // A bad template is unset rather than replaced, since the setting is optional.
  if (daily_template) {
    if (auto ok = check_folder_path(*daily_template); !ok) {
      notes.push_back(fmt::format("daily_template: the bad `{}` is unset ({})", *daily_template, ok.error()));
      daily_template.reset();
    }
  }
  if (text::trim(daily_format).empty()) {
    // Assigned before the note is built, because this note quotes the new value.
    daily_format = defaults.daily_format;
    notes.push_back(fmt::format("daily_format: the empty format is replaced by the default `{}`", daily_format));
  }
  if (files.max_attachment_mib < kMinAttachmentMib || files.max_attachment_mib > kMaxAttachmentMib) {
    // Built before the assignment, because this note quotes the old value: a limit of 5000 is
    // reported as outside 1..=4096.
    notes.push_back(fmt::format("files.max_attachment_mib: {} is outside {}..={} and is replaced by the default {}",
                                files.max_attachment_mib, kMinAttachmentMib, kMaxAttachmentMib,
                                defaults.files.max_attachment_mib));
    files.max_attachment_mib = defaults.files.max_attachment_mib;
  }
  auto append = [&notes](std::vector<std::string> more) {
    for (auto& n : more) notes.push_back(std::move(n));
  };
  // Reminders, knowledge and lint each fall back to their defaults as a whole when one value is
  // bad, while the files section only clears its folder. That is why the attachment limit had to
  // be handled above.
  append(reminders.repair());
  append(knowledge.repair());
  append(lint.repair());
  append(files.repair());
  return notes;
}

// The field list holds references to the local `c`, which must therefore stay alive until
// `read_record` returns. On failure the partly filled record is dropped and the caller gets only
// the error.
std::expected<SessionConfig, json::ReadError> SessionConfig::read(const json::View& v) {
  SessionConfig c;
  auto r = json::read_record(
      v, "SessionConfig",
      {
          json::defaulted("daily_folder", c.daily_folder),
          json::defaulted("daily_format", c.daily_format),
          json::defaulted("daily_template", c.daily_template),
          json::defaulted("templates_folder", c.templates_folder),
          json::defaulted("attachment_folder", c.attachment_folder),
          json::defaulted("calendar_folder", c.calendar_folder),
          json::custom("calendar", false, [&c](const json::View& x) { return calendar_config::read(x, c.calendar); }),
          json::custom("reminders", false,
                       [&c](const json::View& x) { return reminders_config::read(x, c.reminders); }),
          json::custom("files", false, [&c](const json::View& x) { return files_config::read(x, c.files); }),
          json::custom("knowledge", false,
                       [&c](const json::View& x) { return knowledge_config::read(x, c.knowledge); }),
          json::custom("lint", false, [&c](const json::View& x) { return lint_config::read(x, c.lint); }),
          json::defaulted("update_links_on_rename", c.update_links_on_rename),
          json::defaulted("theme", c.theme),
          json::custom("week_start", false,
                       [&c](const json::View& x) { return weekday_field::deserialize(x, c.week_start); }),
      });
  if (!r) return std::unexpected(std::move(r.error()));
  return c;
}

std::expected<SessionConfig, json::ReadError> SessionConfig::from_json(const json::Value& v) {
  return read(json::ValueView(v));
}

std::expected<SessionConfig, json::ReadError> SessionConfig::from_toml(const tomldoc::Item& v) {
  return read(tomldoc::View(v));
}

// The keys must match the names in `read`, or a saved setting would not be found again.
tomldoc::Item SessionConfig::to_toml() const {
  using tomldoc::Item;
  auto t = Item::inline_table();
  t.set("daily_folder", Item::string(daily_folder));
  t.set("daily_format", Item::string(daily_format));
  // TOML has no null, so an unset template is left out of the table; the JSON form writes an
  // explicit null instead.
  if (daily_template) t.set("daily_template", Item::string(*daily_template));
  t.set("templates_folder", Item::string(templates_folder));
  t.set("attachment_folder", Item::string(attachment_folder));
  t.set("calendar_folder", Item::string(calendar_folder));
  t.set("calendar", calendar_config::to_toml(calendar));
  t.set("reminders", reminders_config::to_toml(reminders));
  t.set("files", files_config::to_toml(files));
  t.set("knowledge", knowledge_config::to_toml(knowledge));
  t.set("lint", lint_config::to_toml(lint));
  t.set("update_links_on_rename", Item::boolean(update_links_on_rename));
  t.set("theme", Item::string(theme));
  t.set("week_start", Item::string(std::string(weekday_field::serialize(week_start))));
  return t;
}

json::Value SessionConfig::to_json() const {
  json::Value o = json::Value::object();
  o["daily_folder"] = daily_folder;
  o["daily_format"] = daily_format;
  o["daily_template"] = daily_template ? json::Value(*daily_template) : json::Value(nullptr);
  o["templates_folder"] = templates_folder;
  o["attachment_folder"] = attachment_folder;
  o["calendar_folder"] = calendar_folder;
  o["calendar"] = calendar_config::to_json(calendar);
  o["reminders"] = reminders_config::to_json(reminders);
  o["files"] = files_config::to_json(files);
  o["knowledge"] = knowledge_config::to_json(knowledge);
  o["lint"] = lint_config::to_json(lint);
  o["update_links_on_rename"] = update_links_on_rename;
  o["theme"] = theme;
  o["week_start"] = weekday_field::serialize(week_start);
  return o;
}

}  // namespace engine::prefs::config
