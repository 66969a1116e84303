// Date formatting, template expansion and daily-name reading on arbitrary
// formats and names: no crash, no hang, and, for formats that name each
// field once and keep one-or-two-digit numbers apart from other numbers,
// reading a name back agrees with writing it:
//   - a name the format writes for a date-time that reads back as a date
//     is what the format writes for that date (at the same time of day),
//     unless the format names the weekday;
//   - for formats whose tokens are fixed-width numbers and month names
//     only, any name that reads back as a date is, up to ASCII letter case,
//     what the format writes for that date.
//
// Input layout: six bytes choosing the date-time, one byte splitting the
// rest into a format and a name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "templates/daily.hpp"
#include "templates/date.hpp"
#include "templates/expand.hpp"
#include "templates/format.hpp"
#include "text/ascii.hpp"

using namespace templates;

namespace {

std::string_view last_segment(std::string_view fmt) {
  const std::size_t slash = fmt.rfind('/');
  return slash == std::string_view::npos ? fmt : fmt.substr(slash + 1);
}

// What the tokens of a format segment are, read as the daily reader reads
// them (text in square brackets is literal).
struct SegmentTokens {
  bool repeats_a_field = false;     // two year, month or day tokens
  bool runs_fields_together = false;  // a one-or-two-digit token next to another number token
  bool weekday_name = false;        // ddd or dddd
  bool fixed_fields_only = true;    // only YYYY, YY, MM, DD, MMM and MMMM
};

SegmentTokens segment_tokens(std::string_view segment) {
  SegmentTokens out;
  int years = 0, months = 0, days = 0;
  // Where the last number token ended, and whether its width varies.
  std::size_t number_end = std::string_view::npos;
  bool number_varies = false;
  const std::size_t last_close = segment.rfind(']');
  std::size_t i = 0;
  while (i < segment.size()) {
    if (segment[i] == '[' && last_close != std::string_view::npos && last_close > i) {
      i = segment.find(']', i + 1) + 1;
      continue;
    }
    auto tok = format::token_at(segment.substr(i));
    if (!tok) {
      ++i;
      continue;
    }
    using T = format::Token;
    bool number = true, varies = false;
    switch (tok->first) {
      case T::M: case T::D: case T::H: case T::h: case T::m: case T::s: varies = true; break;
      case T::YYYY: case T::YY: case T::MM: case T::DD: case T::HH: case T::hh: case T::mm: case T::ss: break;
      default: number = false; break;
    }
    if (number && number_end == i && (varies || number_varies)) out.runs_fields_together = true;
    switch (tok->first) {
      case T::YYYY: case T::YY: ++years; break;
      case T::MM: case T::MMM: case T::MMMM: ++months; break;
      case T::M: ++months; out.fixed_fields_only = false; break;
      case T::DD: ++days; break;
      case T::D: ++days; out.fixed_fields_only = false; break;
      case T::ddd: case T::dddd: out.weekday_name = true; out.fixed_fields_only = false; break;
      case T::Do: case T::HH: case T::hh: case T::mm: case T::ss: case T::A: case T::H: case T::a: case T::d:
      case T::h: case T::m: case T::s: out.fixed_fields_only = false; break;
    }
    i = segment.size() - tok->second.size();
    if (number) {
      number_end = i;
      number_varies = varies;
    }
  }
  out.repeats_a_field = years > 1 || months > 1 || days > 1;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 7) return 0;
  auto days = static_cast<std::int32_t>((data[0] | (data[1] << 8) | (data[2] << 16)) - (1 << 23));
  auto date = date::Date::from_days_since_epoch(days * 4);
  if (!date) date = date::Date();
  auto dt = date::DateTime::make(*date, data[3] % 24, data[4] % 60, data[5] % 60);
  std::string_view rest(reinterpret_cast<const char*>(data + 7), size - 7);
  std::size_t split = data[6] < rest.size() ? data[6] : rest.size();
  std::string_view fmt = rest.substr(0, split);
  std::string_view name = rest.substr(split);

  (void)format::format(*dt, rest);
  (void)expand::expand(rest, expand::Vars{"title", *dt});
  (void)daily::daily_note_path(name, fmt, *date);
  (void)daily::parse_daily_name(fmt, format::format(*dt, fmt));

  // The reader takes the first way a name splits into the format's parts,
  // stores a repeated field's last value and reads weekday names without
  // checking them, so a name under a format that repeats a field, runs a
  // one-or-two-digit number into another or names the weekday may read
  // back as another date than the one written.
  const std::string_view segment = last_segment(fmt);
  const SegmentTokens tokens = segment_tokens(segment);
  if (tokens.repeats_a_field || tokens.runs_fields_together) return 0;
  const std::string written = format::format(*dt, segment);
  if (auto back = daily::parse_daily_name(segment, written); back && !tokens.weekday_name) {
    auto again = date::DateTime::make(*back, dt->hour(), dt->minute(), dt->second());
    if (!again || format::format(*again, segment) != written) std::abort();
  }
  if (auto back = daily::parse_daily_name(fmt, name); back && tokens.fixed_fields_only) {
    if (!text::ascii_iequals(format::format(*date::DateTime::make(*back, 0, 0, 0), segment), name)) std::abort();
  }
  return 0;
}
