/*
 * Fills the month grid by shifting day 1 to the column of its weekday.
 */
#include "templates/calendar.hpp"

#include "templates/date.hpp"

namespace templates::calendar {

std::expected<MonthGrid, error::Error> month_grid(std::int32_t year, std::uint8_t month, std::uint8_t week_start) {
  auto first = date::Date::make(year, month, 1);
  if (!first) return std::unexpected(first.error());
  int n = date::days_in_month(year, month);
  int w = static_cast<int>(first->weekday());
  // The added 7 keeps v in 0 to 6: a Sunday (0) with weeks starting on Monday (1) gives -1, then
  // 6.
  int v = ((w - static_cast<int>(week_start)) % 7 + 7) % 7;
  MonthGrid grid{};
  for (int i = 0; i < 42; ++i) {
    int day = i - v + 1;
    if (day >= 1 && day <= n) grid[i / 7][i % 7] = static_cast<std::uint8_t>(day);
  }
  return grid;
}

}  // namespace templates::calendar
