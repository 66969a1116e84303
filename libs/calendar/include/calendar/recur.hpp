// Repeat rules: five keys of the iCalendar recurrence rule (FREQ, INTERVAL,
// COUNT, UNTIL, BYDAY), their reader and canonical writer, the expansion of
// a series into occurrence starts and the cut of a series in two.
//
// Promises: every rule `parse` returns holds 1 <= interval <= 1000, count
// within 1..100000 when set, never both count and until, and 1 to 7 weekdays
// only for weekly rules; `text()` of such a rule reads back as an equal
// rule. An expansion returns at most `kMaxOccurrences` starts and steps at
// most `kMaxPeriods` periods, else fails with Error::RepeatCap; dates that
// leave the years -9999..9999 end it quietly. Day, month and year arithmetic
// is 64-bit and never wraps. Pure: no clock, no files, no state.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/error.hpp"
#include "calendar/time.hpp"

namespace calendar::recur {

using templates::date::Date;
using templates::date::Weekday;
using time::EventTime;

enum class Freq : std::uint8_t { Daily, Weekly, Monthly, Yearly };

inline constexpr std::size_t kMaxRuleBytes = 256;
inline constexpr std::uint32_t kMaxInterval = 1000;
inline constexpr std::uint32_t kMaxCount = 100000;
inline constexpr std::size_t kMaxOccurrences = 10000;
inline constexpr std::size_t kMaxPeriods = 200000;

struct Split;

struct Rule {
  Freq freq = Freq::Daily;
  std::uint32_t interval = 1;
  std::optional<std::uint32_t> count;
  std::optional<Date> until;
  std::vector<Weekday> byday;  // as written, duplicates kept

  // Error::Rule with the reason of the first fault found.
  static std::expected<Rule, error::Error> parse(std::string_view text);
  // The canonical text: FREQ, INTERVAL (when not 1), BYDAY, UNTIL, COUNT.
  std::string text() const;

  // The starts of the series that fall on the days `from`..`to` (both
  // inclusive, dates only), ascending, skipping the days of `exceptions`.
  std::expected<std::vector<EventTime>, error::Error> occurrences(const EventTime& start,
                                                                   std::span<const EventTime> exceptions, Date from,
                                                                   Date to) const;

  // The series cut at `cut`: the rule up to the day before, the rule from
  // the cut on, and the first occurrence on or after the cut.
  std::expected<Split, error::Error> split(const EventTime& start, Date cut) const;

  bool operator==(const Rule&) const = default;
};

struct Split {
  Rule head;
  Rule tail;
  EventTime tail_start;
};

// "{key} must be a whole number from 1 to {max}" unless `value` (trimmed) is
// an optional `+` and digits with a value within 1..max.
std::expected<std::uint32_t, error::Error> number(std::string_view value, std::uint32_t max, std::string_view key);
// A BYDAY value: comma-separated two-letter day codes in any case.
std::expected<std::vector<Weekday>, error::Error> parse_days(std::string_view value);

// "SU", "MO", ... "SA".
std::string_view day_code(Weekday d);

}  // namespace calendar::recur
