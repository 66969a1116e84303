// Civil dates and wall-clock date-times of the proleptic Gregorian calendar.
//
// Years run from -9999 to 9999 with astronomical numbering (year 0 exists).
// A `Date` or `DateTime` exists only in its valid form: every operation that
// makes one validates it and returns `templates::error::Error` otherwise.
// There are no time zones; "now" is the UTC clock shifted by a caller-given
// number of minutes, read through an injectable `Clock`.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>

#include "templates/error.hpp"

namespace templates::date {

using error::Error;

enum class Weekday : std::uint8_t { Sunday = 0, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday };

bool is_leap_year(std::int32_t year);
// 28 to 31; 0 for a month outside 1..=12.
std::uint8_t days_in_month(std::int32_t year, std::uint8_t month);

inline constexpr std::int32_t kMinYear = -9999;
inline constexpr std::int32_t kMaxYear = 9999;

class Date {
 public:
  Date() = default;  // 1970-01-01

  // InvalidDate "2023-02-29" (zero-filled after the sign) when out of range.
  static std::expected<Date, Error> make(std::int32_t year, std::uint8_t month, std::uint8_t day);

  // Days from 1970-01-01 (day 0); earlier days are negative.
  std::int32_t to_days_since_epoch() const;
  // InvalidDate "{n} days since epoch" when the year leaves -9999..=9999.
  static std::expected<Date, Error> from_days_since_epoch(std::int32_t days);
  // InvalidDate "{debug} plus {n} days" when the day count overflows.
  std::expected<Date, Error> add_days(std::int32_t days) const;

  Weekday weekday() const;

  std::int32_t year() const { return year_; }
  std::uint8_t month() const { return month_; }
  std::uint8_t day() const { return day_; }

  // "Date { year: 2024, month: 3, day: 9 }".
  std::string debug_text() const;

  auto operator<=>(const Date&) const = default;

 private:
  Date(std::int32_t y, std::uint8_t m, std::uint8_t d) : year_(y), month_(m), day_(d) {}

  std::int32_t year_ = 1970;
  std::uint8_t month_ = 1;
  std::uint8_t day_ = 1;
};

// A source of UTC seconds since 1970-01-01T00:00:00Z.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t utc_seconds() const = 0;
};

// The system real-time clock, whole seconds (fraction dropped toward zero).
const Clock& system_clock();

// A clock that always reads the same instant.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(std::int64_t seconds) : seconds_(seconds) {}
  std::int64_t utc_seconds() const override { return seconds_; }

 private:
  std::int64_t seconds_;
};

class DateTime {
 public:
  DateTime() = default;  // 1970-01-01 00:00:00

  // InvalidDate "{date debug} HH:MM:SS" when a field is out of range.
  static std::expected<DateTime, Error> make(Date date, std::uint8_t hour, std::uint8_t minute, std::uint8_t second);

  // The clock's time shifted by `offset_minutes` (-1440..=1440, else
  // InvalidUtcOffset). The clock is read only once the offset is accepted.
  static std::expected<DateTime, Error> now_with_offset(std::int32_t offset_minutes,
                                                        const Clock& clock = system_clock());

  const Date& date() const { return date_; }
  std::uint8_t hour() const { return hour_; }
  std::uint8_t minute() const { return minute_; }
  std::uint8_t second() const { return second_; }

  auto operator<=>(const DateTime&) const = default;

 private:
  DateTime(Date d, std::uint8_t h, std::uint8_t m, std::uint8_t s) : date_(d), hour_(h), minute_(m), second_(s) {}

  Date date_;
  std::uint8_t hour_ = 0;
  std::uint8_t minute_ = 0;
  std::uint8_t second_ = 0;
};

}  // namespace templates::date
