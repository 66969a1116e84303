// A month laid out as six weeks of seven days.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>

#include "templates/error.hpp"

namespace templates::calendar {

// rows[week][column]: the day of the month, or none before the 1st and after
// the last day. Column 0 is the week start.
using MonthGrid = std::array<std::array<std::optional<std::uint8_t>, 7>, 6>;

// `week_start` is 0 = Sunday to 6 = Saturday. Fails with the InvalidDate of
// the month's first day when the year or month is invalid.
std::expected<MonthGrid, error::Error> month_grid(std::int32_t year, std::uint8_t month, std::uint8_t week_start);

}  // namespace templates::calendar
