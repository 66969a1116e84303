/*
 * Converts between calendar dates and counts of days from 1970-01-01, and turns a clock reading
 * plus a UTC offset into a local date and time. The day count is the hub: adding days, finding the
 * weekday and reading the clock all pass through it, so the two conversions must stay exact
 * inverses. Values outside the accepted ranges come back as an Error in std::expected.
 */
#include "templates/date.hpp"

#include <chrono>
#include <limits>

#include <fmt/format.h>

namespace templates::date {

namespace {

// Rounds toward negative infinity where plain division truncates toward zero. floor_div(-1, 86400)
// is -1, so one second before the epoch falls on the previous day. b must not be zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Gives a remainder that is not negative even for a negative a: rem_euclid(-1, 7) is 6, where -1 %
// 7 is -1.
std::int64_t rem_euclid(std::int64_t a, std::int64_t b) {
  std::int64_t r = a % b;
  return r < 0 ? r + (b < 0 ? -b : b) : r;
}

class SystemClock final : public Clock {
 public:
  std::int64_t utc_seconds() const override {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::seconds>(since).count();
  }
};

}  // namespace

bool is_leap_year(std::int32_t year) {
  return rem_euclid(year, 4) == 0 && (rem_euclid(year, 100) != 0 || rem_euclid(year, 400) == 0);
}

std::uint8_t days_in_month(std::int32_t year, std::uint8_t month) {
  switch (month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12: return 31;
    case 4:
    case 6:
    case 9:
    case 11: return 30;
    case 2: return is_leap_year(year) ? 29 : 28;
    default: return 0;
  }
}

std::expected<Date, Error> Date::make(std::int32_t year, std::uint8_t month, std::uint8_t day) {
  if (month < 1 || month > 12 || year < kMinYear || year > kMaxYear || day < 1 || day > days_in_month(year, month))
    return std::unexpected(Error::invalid_date(
        fmt::format("{:04}-{:02}-{:02}", year, static_cast<unsigned>(month), static_cast<unsigned>(day))));
  return Date(year, month, day);
}

std::int32_t Date::to_days_since_epoch() const {
  // Years are counted from 1 March here, which puts a leap day at the very end; January and
  // February therefore belong to the year before.
  std::int64_t y = year_ - (month_ <= 2 ? 1 : 0);
  std::int64_t era = floor_div(y, 400);
  std::int64_t yoe = y - 400 * era;
  std::int64_t mp = month_ >= 3 ? month_ - 3 : month_ + 9;
  // With March as month 0, (153 * mp + 2) / 5 is the number of days before the month: 31 for April
  // (mp 1), 61 for May (mp 2).
  std::int64_t doy = (153 * mp + 2) / 5 + day_ - 1;
  std::int64_t doe = 365 * yoe + yoe / 4 - yoe / 100 + doy;
  // 400 years hold 146097 days, and 719468 days separate 0000-03-01 from 1970-01-01. For
  // 2000-03-01, era is 5 and doe is 0, giving 730485 - 719468 = 11017.
  std::int64_t days = 146097 * era + doe - 719468;
  if (days > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (days < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(days);
}

std::expected<Date, Error> Date::from_days_since_epoch(std::int32_t days) {
  std::int64_t z = static_cast<std::int64_t>(days) + 719468;
  std::int64_t era = floor_div(z, 146097);
  std::int64_t doe = z - 146097 * era;
  // Takes the leap days out before dividing by 365. On the last day of an era, doe 146096 becomes
  // 146096 - 100 + 4 - 1 = 145999, which gives year 399 and not 400.
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Inverts the month formula above: doy 31 gives 157 / 153 = 1, which is April, and then day 1.
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  std::int64_t year = yoe + 400 * era + (month <= 2 ? 1 : 0);
  if (year < kMinYear || year > kMaxYear)
    return std::unexpected(Error::invalid_date(fmt::format("{} days since epoch", days)));
  return Date(static_cast<std::int32_t>(year), static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day));
}

std::expected<Date, Error> Date::add_days(std::int32_t days) const {
  std::int32_t sum = 0;
  // Only 32-bit overflow is caught here; a sum that fits but leaves the supported years is refused
  // by from_days_since_epoch.
  if (__builtin_add_overflow(to_days_since_epoch(), days, &sum))
    return std::unexpected(Error::invalid_date(fmt::format("{} plus {} days", debug_text(), days)));
  return from_days_since_epoch(sum);
}

Weekday Date::weekday() const {
  // Day 0 was a Thursday, number 4 when Sunday is 0.
  return static_cast<Weekday>(rem_euclid(static_cast<std::int64_t>(to_days_since_epoch()) + 4, 7));
}

std::string Date::debug_text() const {
  return fmt::format("Date {{ year: {}, month: {}, day: {} }}", year_, static_cast<unsigned>(month_),
                     static_cast<unsigned>(day_));
}

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

std::expected<DateTime, Error> DateTime::make(Date date, std::uint8_t hour, std::uint8_t minute, std::uint8_t second) {
  if (hour >= 24 || minute >= 60 || second >= 60)
    return std::unexpected(Error::invalid_date(fmt::format("{} {:02}:{:02}:{:02}", date.debug_text(),
                                                           static_cast<unsigned>(hour), static_cast<unsigned>(minute),
                                                           static_cast<unsigned>(second))));
  return DateTime(date, hour, minute, second);
}

std::expected<DateTime, Error> DateTime::now_with_offset(std::int32_t offset_minutes, const Clock& clock) {
  // Tested before the clock is read, so a refused offset never touches the clock.
  if (offset_minutes < -1440 || offset_minutes > 1440) return std::unexpected(Error::invalid_utc_offset(offset_minutes));
  std::int64_t seconds = clock.utc_seconds();
  std::int64_t local = 0;
  if (__builtin_add_overflow(seconds, static_cast<std::int64_t>(offset_minutes) * 60, &local))
    return std::unexpected(Error::invalid_utc_offset(offset_minutes));
  std::int64_t days = floor_div(local, 86400);
  // Must come before the narrowing cast below, which would otherwise wrap a huge count into a
  // plausible date.
  if (days < std::numeric_limits<std::int32_t>::min() || days > std::numeric_limits<std::int32_t>::max())
    return std::unexpected(Error::invalid_date(fmt::format("{} seconds since epoch", seconds)));
  auto date = Date::from_days_since_epoch(static_cast<std::int32_t>(days));
  if (!date) return std::unexpected(date.error());
  // Since days was rounded down, s lies in 0 to 86399 even before 1970.
  std::int64_t s = local - 86400 * days;
  return make(*date, static_cast<std::uint8_t>(s / 3600), static_cast<std::uint8_t>((s % 3600) / 60),
              static_cast<std::uint8_t>(s % 60));
}

}  // namespace templates::date
