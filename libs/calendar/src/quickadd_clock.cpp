/*
 * Reads times of day and lengths for the phrase reader, and does the date arithmetic it needs.
 * clock_shaped only decides whether a word looks like a time; clock then gives the value or an
 * error. The shape test is deliberately the looser one: "25:00" passes it and is refused by clock
 * with a reason. duration and add_minutes together turn a typed length into an end moment, which
 * may fall on a later day.
 */
#include <limits>

#include "calendar/quickadd.hpp"
#include "text/ascii.hpp"
#include "text/unicode.hpp"

namespace calendar::quickadd {

error::Error bad(std::string_view word, std::string reason) { return error::Error::unreadable(word, std::move(reason)); }

// Turns a failed date step into a quick-add error. It quotes no word, since the result and not a
// typed word is at fault.
std::expected<Date, error::Error> shift(Date date, std::int32_t days) {
  auto d = date.add_days(days);
  if (!d) return std::unexpected(bad("", d.error().message()));
  return *d;
}

namespace clock {

namespace {

constexpr std::string_view kTimeShape = "write the time like 9:30, 3pm or at 9";
constexpr std::string_view kLengthShape = "write a length like 1h, 90 min or 2 hours";
// States the bound that kMaxLengthMinutes enforces, so the two have to change together.
constexpr std::string_view kLengthRange = "a length goes from 1 minute to 14 days";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool date_shaped(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!is_digit(s[i])) return false;
  return true;
}

// One piece without a dash: noon, midnight, or digits and colons with an
// optional am/pm suffix.
bool piece_shaped(std::string_view s, bool loose) {
  if (s == "noon" || s == "midnight") return true;
  // Remembers that an am or pm was cut off, as that alone marks a number as a time.
  bool lost = false;
  while (ends_with(s, "am")) s.remove_suffix(2), lost = true;
  while (ends_with(s, "pm")) s.remove_suffix(2), lost = true;
  if (s.empty()) return false;
  bool digit = false, colon = false;
  for (char c : s) {
    if (is_digit(c)) digit = true;
    else if (c == ':') colon = true;
    else return false;
  }
  // "9" needs `loose`, while "9pm" and "9:30" count without it. Values are not checked here.
  return digit && (loose || lost || colon);
}

// An empty or unknown unit gives no value, which duration reports as an error.
std::optional<std::uint32_t> unit_minutes(std::string_view u) {
  for (auto w : {"m", "min", "mins", "minute", "minutes"})
    if (u == w) return 1;
  for (auto w : {"h", "hr", "hrs", "hour", "hours"})
    if (u == w) return 60;
  for (auto w : {"d", "day", "days"})
    if (u == w) return 1440;
  return std::nullopt;
}

}  // namespace

// Expects lower-case text. `at` allows a bare hour, read on the 24-hour clock, so "at 3" is 03:00.
std::expected<Clock, error::Error> clock(std::string_view text, bool at) {
  auto fail = [&](std::string_view reason) { return std::unexpected(bad(text, std::string(reason))); };
  if (text == "noon") return Clock{12, 0};
  if (text == "midnight") return Clock{0, 0};
  const bool twelve = text.size() >= 2 && (ends_with(text, "pm") || ends_with(text, "am"));
  const bool pm = twelve && ends_with(text, "pm");
  std::string_view body = twelve ? text.substr(0, text.size() - 2) : text;
  // Starting from "00" lets "3pm" go through the same checks as "3:00pm".
  std::string_view hour_text = body, minute_text = "00";
  if (auto colon = body.find(':'); colon != std::string_view::npos) {
    hour_text = body.substr(0, colon);
    minute_text = body.substr(colon + 1);
    // Guarantees the two characters indexed below, and also refuses "9:30:15", whose minute part
    // would be "30:15".
    if (minute_text.size() != 2) return fail("minutes need two digits, like 9:05");
  } else if (!twelve && !at) {
    return fail(kTimeShape);
  }
  if (!is_digit(minute_text[0]) || !is_digit(minute_text[1]) || hour_text.empty()) return fail("not a time");
  unsigned hour = 0;
  for (char c : hour_text) {
    if (!is_digit(c)) return fail("not a time");
    hour = hour * 10 + static_cast<unsigned>(c - '0');
    // Stops long digit strings before the sum can overflow; the real range is checked further
    // down.
    if (hour > 255) return fail("not a time");
  }
  const unsigned minute = static_cast<unsigned>((minute_text[0] - '0') * 10 + (minute_text[1] - '0'));
  if (minute > 59) return fail("minutes go from 00 to 59");
  if (!twelve) {
    if (hour > 23) return fail("hours go from 0 to 23");
  } else {
    if (hour < 1 || hour > 12) return fail("with am or pm the hour goes from 1 to 12");
    // The remainder turns 12 into 0, so 12am is 0, 12pm is 12 and 3pm is 15.
    hour = hour % 12 + (pm ? 12 : 0);
  }
  return Clock{static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute)};
}

bool clock_shaped(std::string_view text, bool loose) {
  // Each dash splits off a loose piece; the rest is tested the same way.
  while (true) {
    if (text == "noon" || text == "midnight") return true;
    auto dash = text.find('-');
    if (dash == std::string_view::npos) return piece_shaped(text, loose);
    // Without the date test "2025-05-01" would pass as three bare numbers joined by dashes.
    if (date_shaped(text) || !piece_shaped(text.substr(0, dash), true)) return false;
    text = text.substr(dash + 1);
    // A dash marks a range, so "9-10" counts although "10" alone would not.
    loose = true;
  }
}

// Reads "2h" from one word or "90 min" from two, and reports in `words` how many the caller must
// skip. `next` supplies the unit only when `word` is all digits.
std::expected<Length, error::Error> duration(std::string_view word, std::optional<std::string_view> next) {
  const std::string folded = text::ascii_lower(word);
  std::size_t digits = 0;
  std::uint64_t n = 0;
  while (digits < folded.size() && is_digit(folded[digits])) {
    n = n * 10 + static_cast<unsigned>(folded[digits] - '0');
    // Keeps n within 32 bits, so the later product with at most 1440 fits in 64.
    if (n > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(bad(word, std::string(kLengthShape)));
    ++digits;
  }
  if (digits == 0) return std::unexpected(bad(word, std::string(kLengthShape)));
  Length out;
  std::string unit;
  if (digits == folded.size()) {
    unit = next ? text::ascii_lower(*next) : std::string();
    out.words = 2;
  } else {
    unit = folded.substr(digits);
    out.words = 1;
  }
  auto each = unit_minutes(unit);
  if (!each) {
    std::string shown(word);
    if (next) shown = std::string(text::trim(shown + " " + std::string(*next)));
    return std::unexpected(bad(shown, std::string(kLengthShape)));
  }
  const std::uint64_t total = n * *each;
  // Zero is refused here too, so "0 min" is an error.
  if (total < 1 || total > kMaxLengthMinutes) return std::unexpected(bad(word, std::string(kLengthRange)));
  out.minutes = static_cast<std::uint32_t>(total);
  return out;
}

std::expected<Moment, error::Error> add_minutes(Date date, std::uint8_t hour, std::uint8_t minute,
                                                std::uint32_t minutes) {
  constexpr std::uint64_t kDay = 1440;
  // 23:30 plus 90 minutes is 1410 + 90 = 1500, which is one day and 60 minutes over: 01:00 on the
  // next day. The 64-bit sum cannot wrap.
  const std::uint64_t total = std::uint64_t{hour} * 60 + minute + minutes;
  auto d = shift(date, static_cast<std::int32_t>(total / kDay));
  if (!d) return std::unexpected(d.error());
  return Moment{*d, static_cast<std::uint8_t>((total % kDay) / 60), static_cast<std::uint8_t>(total % 60)};
}

}  // namespace clock

}  // namespace calendar::quickadd
