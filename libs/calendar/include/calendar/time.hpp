// Event times: an all-day date or a date with hour and minute, floating (no
// offset, no zone).
//
// Exactly two text forms read: `YYYY-MM-DD` and `YYYY-MM-DDTHH:MM`; the text
// form of every value the reader makes reads back to the same value. The
// order is total: by date, an all-day date before every time of its day,
// then by minute of the day. Values are small and trivially copyable.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "calendar/error.hpp"
#include "templates/date.hpp"

namespace calendar::time {

using templates::date::Date;

class EventTime {
 public:
  EventTime() = default;  // 1970-01-01, all day

  static EventTime all_day(Date date) { return EventTime(date, false, 0, 0); }
  // `hour` below 24 and `minute` below 60 (the caller's promise).
  static EventTime at(Date date, std::uint8_t hour, std::uint8_t minute) { return EventTime(date, true, hour, minute); }

  // Error::Time quoting the first 32 characters of `text` on any failure.
  static std::expected<EventTime, error::Error> parse(std::string_view text);

  bool is_timed() const { return timed_; }
  const Date& date() const { return date_; }
  std::uint8_t hour() const { return hour_; }
  std::uint8_t minute() const { return minute_; }
  // hour × 60 + minute; 0 for an all-day value.
  std::uint32_t minute_of_day() const { return timed_ ? hour_ * 60u + minute_ : 0u; }

  // The same kind on another day.
  EventTime on(Date date) const { return EventTime(date, timed_, hour_, minute_); }

  // `YYYY-MM-DD` or `YYYY-MM-DDTHH:MM` (year zero-padded to 4 characters, a
  // minus sign counted in them).
  std::string text() const;
  void append_text(std::string& out) const;

  std::strong_ordering operator<=>(const EventTime& o) const {
    if (auto c = date_ <=> o.date_; c != 0) return c;
    if (auto c = timed_ <=> o.timed_; c != 0) return c;
    return minute_of_day() <=> o.minute_of_day();
  }
  bool operator==(const EventTime& o) const { return (*this <=> o) == 0; }

 private:
  EventTime(Date d, bool timed, std::uint8_t h, std::uint8_t m) : date_(d), timed_(timed), hour_(h), minute_(m) {}

  Date date_;
  bool timed_ = false;
  std::uint8_t hour_ = 0;
  std::uint8_t minute_ = 0;
};

// A date as `YYYY-MM-DD`.
std::string date_text(const Date& d);
void append_date_text(std::string& out, const Date& d);

// Minutes since 1970-01-01 00:00 in floating time: days × 1440 + hour × 60
// + minute.
std::int64_t minute_stamp(const EventTime& t);

}  // namespace calendar::time
