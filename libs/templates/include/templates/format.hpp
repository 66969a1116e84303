// Date formatting by tokens (YYYY-MM-DD, dddd, h:mm A, [literal] ...).
//
// The one token language shared by date formats, daily-note names and
// template placeholders; English names only. Formatting never fails and runs
// in one pass over the format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "templates/date.hpp"

namespace templates::format {

enum class Token : std::uint8_t {
  YYYY, MMMM, dddd,                  // four characters
  ddd, MMM,                          // three
  Do, YY, MM, DD, HH, hh, mm, ss,    // two
  A, D, H, M, a, d, h, m, s,         // one
};

// The token at the start of `rest` (longest first) and the text after it.
std::optional<std::pair<Token, std::string_view>> token_at(std::string_view rest);

// The date-time written by `fmt`; characters that are not tokens are copied,
// and text between square brackets is copied without its brackets.
std::string format(const date::DateTime& dt, std::string_view fmt);

// Decimal digits of `n`, zero-filled on the left to at least `width`.
std::string pad_u32(std::uint32_t n, std::size_t width);

// "January" / "Jan" for months 1..=12; "Sunday" / "Sun" for weekdays.
std::string_view month_name(std::uint8_t month, bool full);
std::string_view weekday_name(date::Weekday weekday, bool full);

}  // namespace templates::format
