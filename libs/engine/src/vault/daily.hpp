// Daily notes, templates and the month grid, with their five commands, and
// the parameter readers the calendar commands share (a YYYY-MM-DD day, an
// optional signed 32-bit whole number, a note's file stem).
//
// A daily note is created only where nothing exists (an existing folder at
// its path is refused, and an entry that cannot be looked at is never taken
// for a missing one); template text is expanded once and written whole or
// inserted as one undoable buffer edit.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error.hpp"
#include "engine/spec.hpp"
#include "json/json.hpp"
#include "templates/date.hpp"

namespace engine::vault::session {
class Session;
}

namespace engine::vault::daily {

// YYYY-MM-DD, each field ASCII digits of width 4, 2 and 2.
std::expected<templates::date::Date, error::CommandError> parse_date(std::string_view text);
// The default when `params` is no object or lacks `name`.
std::expected<std::int32_t, error::CommandError> optional_integer(const json::Value& params, std::string_view name,
                                                                 std::int32_t fallback);
// The last segment of the path without a final `.md` (any ASCII case).
std::string_view file_stem(std::string_view path);

struct DailyNote {
  std::string path;
  bool created = false;
};

std::expected<DailyNote, error::Error> daily_note(session::Session& s, const templates::date::Date& day);
std::vector<std::string> list_templates(const session::Session& s);
// Creates `path` from the template expanded at the current time shifted by
// `utc_offset` minutes.
std::expected<void, error::Error> create_from_template(session::Session& s, std::string_view tmpl,
                                                       std::string_view path, std::int32_t utc_offset);
// Inserts the expanded template into the open buffer of `path`; returns the
// bytes inserted.
std::expected<std::size_t, error::Error> insert_template(session::Session& s, std::string_view path,
                                                         std::string_view tmpl, std::optional<std::uint64_t> offset,
                                                         std::int32_t utc_offset);

std::expected<json::Value, error::CommandError> command_daily_open(session::Session& s, const json::Value& params);
std::expected<json::Value, error::CommandError> command_calendar_month(session::Session& s,
                                                                       const json::Value& params);
std::expected<json::Value, error::CommandError> command_template_list(session::Session& s,
                                                                      const json::Value& params);
std::expected<json::Value, error::CommandError> command_template_create_note(session::Session& s,
                                                                             const json::Value& params);
std::expected<json::Value, error::CommandError> command_template_insert(session::Session& s,
                                                                        const json::Value& params);

// `daily.open`, `calendar.month`, `template.list`, `template.create_note`,
// `template.insert`.
std::vector<spec::CommandSpec<session::Session>> specs();

}  // namespace engine::vault::daily
