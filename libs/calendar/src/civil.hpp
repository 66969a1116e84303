// Day counts of the proleptic Gregorian calendar in 64-bit arithmetic, for
// the expansion loops that must never wrap. Days count from 1970-01-01.
#pragma once

#include <cstdint>
#include <optional>

#include "templates/date.hpp"

namespace calendar::civil {

// C++ division rounds toward zero, so one is taken off when a remainder is left and the signs
// differ: -1 / 400 gives -1 instead of 0. Years before 0 and days far before the epoch depend on
// this. `b` must not be zero.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
constexpr std::int64_t floor_mod(std::int64_t a, std::int64_t b) { return a - floor_div(a, b) * b; }

constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day at the end of the year: January 1970
  // belongs to year 1969.
  y -= m <= 2;
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01: era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

struct Ymd {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

constexpr Ymd civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365, so the last day of a leap year does not spill
  // into the next. Day -1 has doe 135079, giving yoe 369, doy 305, mp 9 and so 1969-12-31.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = yoe + era * 400;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const unsigned d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const unsigned m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  return {y + (m <= 2), m, d};
}

inline constexpr std::int64_t kFirstDay = days_from_civil(templates::date::kMinYear, 1, 1);
inline constexpr std::int64_t kLastDay = days_from_civil(templates::date::kMaxYear, 12, 31);

inline std::int64_t days_of(const templates::date::Date& d) { return d.to_days_since_epoch(); }

// The date of a day count; none outside the years -9999..9999.
inline std::optional<templates::date::Date> date_of(std::int64_t days) {
  // The range check comes before the casts below, so the 64-bit year is sure to fit in 32 bits.
  if (days < kFirstDay || days > kLastDay) return std::nullopt;
  auto c = civil_from_days(days);
  auto d = templates::date::Date::make(static_cast<std::int32_t>(c.year), static_cast<std::uint8_t>(c.month),
                                       static_cast<std::uint8_t>(c.day));
  if (!d) return std::nullopt;
  return *d;
}

// Weekday with Sunday 0.
constexpr unsigned weekday_of(std::int64_t days) { return static_cast<unsigned>(floor_mod(days + 4, 7)); }
// Week index with Monday 0 ... Sunday 6.
constexpr unsigned week_index_of(std::int64_t days) { return static_cast<unsigned>(floor_mod(days + 3, 7)); }

}  // namespace calendar::civil
