// Date formatting, template expansion and daily-name reading on arbitrary
// formats and names: no crash, no hang.
//
// Input layout: six bytes choosing the date-time, one byte splitting the
// rest into a format and a name.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "templates/daily.hpp"
#include "templates/date.hpp"
#include "templates/expand.hpp"
#include "templates/format.hpp"

using namespace templates;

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
  (void)daily::parse_daily_name(fmt, name);
  (void)daily::parse_daily_name(fmt, format::format(*dt, fmt));
  return 0;
}
