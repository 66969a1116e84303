// The session configuration: the typed record an open vault runs with.
//
// `SessionConfig{}` (or `SessionConfig::make_default()`) is the default
// record and cannot fail. A record is a plain value: copies are deep,
// equality compares every field. Two ways to judge a record:
//   - `validate()`: the strict check a session runs when it opens and
//     before it takes a new record. It returns the first failure as an
//     `engine::error::Error` of kind `config` ("invalid configuration: {}")
//     and never changes the record.
//   - `repair()`: the lenient mending the settings document runs after
//     every load and edit. It replaces each bad value by its default (bad
//     reminders, knowledge or lint sub-records whole), returns one note per
//     replacement (without the "session." the settings put in front), never
//     fails, and leaves a record that passes `validate`.
//
// Stored forms: `SessionConfig::read` reads a record from any `json::View`;
// `from_toml` and `from_json` wrap the TOML and JSON value views, and JSON
// text reads through `json::Document`. A table/object is read key by key
// (exact keys, unknown ones skipped, missing ones default), an array as the
// positional form; the whole record fails on the first value of a wrong
// kind, with the shared messages of json/record.hpp. `to_toml` writes an
// inline table with the keys in field order (`daily_template` left out
// while unset); `to_json` writes an object (keys in byte order, as every
// JSON object of the settings; `daily_template` null while unset).
//
// The sub-records live in their own namespaces (`files_config::FilesConfig`,
// ...) and are named here too.
//
//   auto cfg = engine::prefs::config::SessionConfig::from_json(value);
//   if (!cfg) return fail(cfg.error().text());
//   if (auto ok = cfg->validate(); !ok) return std::unexpected(ok.error());
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error.hpp"
#include "engine/prefs/calendar_config.hpp"
#include "engine/prefs/files_config.hpp"
#include "engine/prefs/folder_rule.hpp"
#include "engine/prefs/knowledge_config.hpp"
#include "engine/prefs/lint_config.hpp"
#include "engine/prefs/reminders_config.hpp"
#include "json/json.hpp"
#include "json/record.hpp"
#include "json/view.hpp"
#include "templates/date.hpp"
#include "tomldoc/item.hpp"

namespace engine::prefs::config {

using calendar_config::CalendarConfig;
using files_config::DeletedFiles;
using files_config::FilesConfig;
using files_config::LinkFormat;
using files_config::LinkPath;
using knowledge_config::KnowledgeConfig;
using lint_config::LintConfig;
using reminders_config::RemindersConfig;

// `week_start`: read from a string naming a day in any ASCII letter case,
// written as the lower-case English name.
namespace weekday_field {
// Not a string: "invalid type: {}, expected a string". An unknown word:
// "unknown weekday `{}`; use sunday, monday, tuesday, wednesday, thursday,
// friday or saturday". `out` is changed only on success.
json::ReadResult deserialize(const json::View& v, templates::date::Weekday& out);
// "sunday" .. "saturday".
std::string_view serialize(templates::date::Weekday day);
}  // namespace weekday_field

struct SessionConfig {
  std::string daily_folder = "Daily";
  std::string daily_format = "YYYY-MM-DD";
  std::optional<std::string> daily_template;  // unset differs from set-to-empty
  std::string templates_folder = "Templates";
  std::string attachment_folder = "Attachments";
  std::string calendar_folder = "Calendar";
  CalendarConfig calendar;
  RemindersConfig reminders;
  FilesConfig files;
  KnowledgeConfig knowledge;
  LintConfig lint;
  bool update_links_on_rename = true;
  std::string theme = "catppuccin-mocha";  // never checked here
  templates::date::Weekday week_start = templates::date::Weekday::Sunday;

  static SessionConfig make_default() { return SessionConfig{}; }
  SessionConfig clone() const { return *this; }

  std::expected<void, error::Error> validate() const;
  std::vector<std::string> repair();

  // Any view; failures name the record "struct SessionConfig".
  static std::expected<SessionConfig, json::ReadError> read(const json::View& v);
  static std::expected<SessionConfig, json::ReadError> from_json(const json::Value& v);
  // The value of the `session` key of the settings document.
  static std::expected<SessionConfig, json::ReadError> from_toml(const tomldoc::Item& v);

  tomldoc::Item to_toml() const;
  json::Value to_json() const;

  bool operator==(const SessionConfig&) const = default;
};

}  // namespace engine::prefs::config
