// The read-only calendar views and the date helpers they share.
//
// Today and now come from the real-time clock's UTC time shifted by the
// caller's `utc_offset_minutes` (0 when absent), never from the machine's
// time zone. A window covers `from` to `to`, both included, at most
// `kMaxWindowDays` days apart. Every failure of the helpers is
// `invalid_params`. The views load the items of the days they need, run one
// computation of the calendar core and write nothing.
#pragma once

#include <expected>
#include <string>
#include <utility>

#include "engine/error.hpp"
#include "json/json.hpp"
#include "templates/date.hpp"

namespace engine::vault::session {
class Session;
}

namespace engine::calendar::read {

using Session = vault::session::Session;
using Result = std::expected<json::Value, error::CommandError>;
using templates::date::Date;

inline constexpr std::int32_t kMaxWindowDays = 3660;

std::expected<templates::date::DateTime, error::CommandError> now(const json::Value& params);
std::expected<Date, error::CommandError> today(const json::Value& params);
std::expected<std::pair<Date, Date>, error::CommandError> window(const json::Value& params);
std::expected<Date, error::CommandError> add_days(Date date, std::int32_t days);
std::string from_text(Date date);

Result agenda(Session& s, const json::Value& params);
Result next(Session& s, const json::Value& params);
Result free(Session& s, const json::Value& params);
Result conflicts_command(Session& s, const json::Value& params);
Result year(Session& s, const json::Value& params);
Result parse(Session& s, const json::Value& params);
Result review(Session& s, const json::Value& params);

}  // namespace engine::calendar::read
