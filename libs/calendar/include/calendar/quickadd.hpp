// Quick add: one line of free text ("lunch tomorrow at 12:30 for 1h") read
// word by word into an event, against a date of today the caller gives.
//
// Recognised words set the day, the time, the end, the repeat rule, tags,
// the calendar and reminders; every other word joins the title. A phrase
// is at most `kMaxPhraseBytes` bytes and `kMaxPhraseWords` words. Every
// failure is Error::Unreadable naming the word it stumbled on (at most 40
// characters) and why; nothing partial is returned. Pure: the same phrase
// and today always give the same result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "calendar/error.hpp"
#include "calendar/model.hpp"

namespace calendar::quickadd {

using templates::date::Date;

inline constexpr std::size_t kMaxPhraseBytes = 500;
inline constexpr std::size_t kMaxPhraseWords = 100;
inline constexpr std::uint32_t kMaxLengthMinutes = 20160;

std::expected<model::Event, error::Error> parse_quick(std::string_view phrase, Date today);

// The Unreadable failure naming the first 40 characters of `word`.
error::Error bad(std::string_view word, std::string reason);
// `date` moved by `days`; the date component's message with an empty word.
std::expected<Date, error::Error> shift(Date date, std::int32_t days);

namespace clock {

struct Clock {
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  bool operator==(const Clock&) const = default;
};

struct Length {
  std::uint32_t minutes = 0;
  std::size_t words = 1;  // 1 or 2
  bool operator==(const Length&) const = default;
};

struct Moment {
  Date date;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
};

// `text` is already case-folded; `at`: a bare hour is accepted.
std::expected<Clock, error::Error> clock(std::string_view text, bool at);
bool clock_shaped(std::string_view text, bool loose);
// `word` as typed; `next` the following phrase word, if any.
std::expected<Length, error::Error> duration(std::string_view word, std::optional<std::string_view> next);
std::expected<Moment, error::Error> add_minutes(Date date, std::uint8_t hour, std::uint8_t minute,
                                                std::uint32_t minutes);

}  // namespace clock

}  // namespace calendar::quickadd
