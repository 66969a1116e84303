// Changes to many events at once: move by days, tag, untag, re-file into a
// calendar, and delete; each counts first and writes only with `confirm`.
//
// All or nothing for changes: every changed note is rendered and checked
// before the first save, and when a save still fails the notes already
// saved get their original bytes back. A move keeps every date within
// 0000-01-01..9999-12-31 and moves a series whole (its UNTIL by the same
// days, its weekdays turned), refusing before any write a move a weekly
// series with an interval cannot follow.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "calendar/store.hpp"

namespace engine::calendar::bulk {

using Session = vault::session::Session;
using Result = std::expected<json::Value, error::CommandError>;

inline constexpr std::size_t kMaxIds = 500;
inline constexpr std::int64_t kMaxDays = 3660;

std::expected<std::vector<store::Loaded>, error::CommandError> events(Session& s, const json::Value& params);
std::expected<store::Event, error::CommandError> changed(const store::Event& event, const json::Value& params);

Result bulk(Session& s, const json::Value& params);
Result bulk_delete(Session& s, const json::Value& params);

}  // namespace engine::calendar::bulk
