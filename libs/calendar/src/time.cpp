/*
 * Reads and writes the text form of event times, "2024-05-01" for a whole day and
 * "2024-05-01T09:30" with a time, and puts them on a single minute scale for comparison. Reading
 * checks lengths and separators before digits, and digits before converting them.
 */
#include "calendar/time.hpp"

#include <fmt/format.h>

namespace calendar::time {

namespace {

// True for an empty string, so callers check the length first.
bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Needs digits alone and few of them; the callers pass two or four, which an int holds easily.
int number(std::string_view s) {
  int n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}

// Two digits at `p`, appended.
void put2(std::string& out, unsigned v) {
  // Correct for values below 100, which is why years are written as two halves.
  out.push_back(static_cast<char>('0' + v / 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

}  // namespace

std::expected<EventTime, error::Error> EventTime::parse(std::string_view text) {
  auto fail = [&] { return std::unexpected(error::Error::time(text)); };
  // Without a T the whole text is the date part and the result is an all-day time.
  auto t = text.find('T');
  std::string_view date_part = text.substr(0, t);
  // Exactly three pieces of 4, 2 and 2 digits.
  if (date_part.size() != 10 || date_part[4] != '-' || date_part[7] != '-') return fail();
  auto y = date_part.substr(0, 4), m = date_part.substr(5, 2), d = date_part.substr(8, 2);
  if (!all_digits(y) || !all_digits(m) || !all_digits(d)) return fail();
  // Date::make decides whether the day exists, after the shape has been checked.
  auto date = Date::make(number(y), static_cast<std::uint8_t>(number(m)), static_cast<std::uint8_t>(number(d)));
  if (!date) return fail();
  if (t == std::string_view::npos) return EventTime::all_day(*date);
  std::string_view time_part = text.substr(t + 1);
  // Exactly hh:mm, so seconds or a zone suffix are refused.
  if (time_part.size() != 5 || time_part[2] != ':') return fail();
  auto hh = time_part.substr(0, 2), mm = time_part.substr(3, 2);
  if (!all_digits(hh) || !all_digits(mm)) return fail();
  int h = number(hh), mi = number(mm);
  // 23:59 is the last time accepted; 24:00 fails.
  if (h > 23 || mi > 59) return fail();
  return EventTime::at(*date, static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(mi));
}

void append_date_text(std::string& out, const Date& d) {
  if (d.year() >= 0 && d.year() <= 9999) {
    unsigned y = static_cast<unsigned>(d.year());
    put2(out, y / 100);
    put2(out, y % 100);
  } else {
    // The width of 4 includes the sign, so -5 becomes "-005".
    out += fmt::format("{:04}", d.year());
  }
  out.push_back('-');
  put2(out, d.month());
  out.push_back('-');
  put2(out, d.day());
}

std::string date_text(const Date& d) {
  std::string s;
  append_date_text(s, d);
  return s;
}

void EventTime::append_text(std::string& out) const {
  append_date_text(out, date_);
  if (!timed_) return;
  out.push_back('T');
  put2(out, hour_);
  out.push_back(':');
  put2(out, minute_);
}

std::string EventTime::text() const {
  std::string s;
  s.reserve(16);
  append_text(s);
  return s;
}

// Days are widened to 64 bits before multiplying. Two days after the epoch at 01:30 gives 2 * 1440
// + 90 = 2970.
std::int64_t minute_stamp(const EventTime& t) {
  return static_cast<std::int64_t>(t.date().to_days_since_epoch()) * 1440 + t.minute_of_day();
}

}  // namespace calendar::time
