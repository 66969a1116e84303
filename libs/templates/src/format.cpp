/*
 * Renders a date and time through a pattern of tokens such as YYYY or HH. append_formatted walks
 * the pattern once: bracketed text is copied without its brackets, then a token is looked up with
 * token_at, and other characters are copied as they stand. Token lookup takes the first hit in
 * kTokens, so the order of that table decides how a run of letters is split.
 */
#include "templates/format.hpp"

#include "format_append.hpp"

#include <array>
#include <charconv>

namespace templates::format {

namespace {

struct Spelling {
  std::string_view text;
  Token token;
};

// Longest first, and within one length in the order that decides ties.
constexpr std::array<Spelling, 22> kTokens{{
    {"YYYY", Token::YYYY}, {"MMMM", Token::MMMM}, {"dddd", Token::dddd}, {"ddd", Token::ddd}, {"MMM", Token::MMM},
    {"Do", Token::Do},     {"YY", Token::YY},     {"MM", Token::MM},     {"DD", Token::DD},   {"HH", Token::HH},
    {"hh", Token::hh},     {"mm", Token::mm},     {"ss", Token::ss},     {"A", Token::A},     {"D", Token::D},
    {"H", Token::H},       {"M", Token::M},       {"a", Token::a},       {"d", Token::d},     {"h", Token::h},
    {"m", Token::m},       {"s", Token::s},
}};

constexpr std::array<std::string_view, 12> kMonthsFull{"January", "February", "March",     "April",   "May",      "June",
                                                       "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 12> kMonthsShort{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> kWeekdaysFull{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                        "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 7> kWeekdaysShort{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Treats width as a minimum: 7 at width 2 gives 07, while 123 at width 2 keeps its three digits.
// The error code can be ignored because a 32-bit number has at most 10 digits and the buffer holds
// 16. to_chars writes no terminating null, hence the explicit length.
void append_padded(std::string& out, std::uint32_t n, std::size_t width) {
  char buf[16];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  (void)ec;
  auto len = static_cast<std::size_t>(end - buf);
  if (len < width) out.append(width - len, '0');
  out.append(buf, len);
}

std::string_view ordinal_suffix(unsigned day) {
  unsigned tens = (day / 10) % 10, units = day % 10;
  // The tens test comes first so that 11, 12 and 13 get "th", while 21, 22 and 23 go on to the
  // tests below.
  if (tens == 1 || units == 0 || units >= 4) return "th";
  if (units == 1) return "st";
  if (units == 2) return "nd";
  return "rd";
}

void append_token(std::string& out, Token token, const date::DateTime& dt) {
  const date::Date& d = dt.date();
  // Hours 0 and 12 both show as 12 on a twelve-hour clock; 13 shows as 1.
  unsigned hour12 = dt.hour() % 12 == 0 ? 12 : dt.hour() % 12;
  switch (token) {
    case Token::YYYY: {
      std::int32_t y = d.year();
      // The sign is written apart from the padding, so year -5 becomes -0005. Widening to 64 bits
      // before negating avoids overflow for the smallest 32-bit value.
      if (y < 0) out.push_back('-');
      append_padded(out, static_cast<std::uint32_t>(y < 0 ? -static_cast<std::int64_t>(y) : y), 4);
      break;
    }
    case Token::YY: {
      // The remainder takes the sign of the year, so year -5 gives -5 and is shifted to 95.
      std::int32_t r = d.year() % 100;
      append_padded(out, static_cast<std::uint32_t>(r < 0 ? r + 100 : r), 2);
      break;
    }
    case Token::MMMM: out.append(month_name(d.month(), true)); break;
    case Token::MMM: out.append(month_name(d.month(), false)); break;
    case Token::MM: append_padded(out, d.month(), 2); break;
    case Token::M: append_padded(out, d.month(), 1); break;
    case Token::Do:
      append_padded(out, d.day(), 1);
      out.append(ordinal_suffix(d.day()));
      break;
    case Token::DD: append_padded(out, d.day(), 2); break;
    case Token::D: append_padded(out, d.day(), 1); break;
    case Token::dddd: out.append(weekday_name(d.weekday(), true)); break;
    case Token::ddd: out.append(weekday_name(d.weekday(), false)); break;
    case Token::d: append_padded(out, static_cast<std::uint32_t>(d.weekday()), 1); break;
    case Token::HH: append_padded(out, dt.hour(), 2); break;
    case Token::H: append_padded(out, dt.hour(), 1); break;
    case Token::hh: append_padded(out, hour12, 2); break;
    case Token::h: append_padded(out, hour12, 1); break;
    case Token::mm: append_padded(out, dt.minute(), 2); break;
    case Token::m: append_padded(out, dt.minute(), 1); break;
    case Token::ss: append_padded(out, dt.second(), 2); break;
    case Token::s: append_padded(out, dt.second(), 1); break;
    case Token::A: out.append(dt.hour() < 12 ? "AM" : "PM"); break;
    case Token::a: out.append(dt.hour() < 12 ? "am" : "pm"); break;
  }
}

}  // namespace

// Returns the token with the text that follows it, or nothing if no spelling fits. "MMMMM" yields
// MMMM with "M" left over, because longer spellings are tried first.
std::optional<std::pair<Token, std::string_view>> token_at(std::string_view rest) {
  for (const auto& sp : kTokens)
    if (rest.starts_with(sp.text)) return std::pair{sp.token, rest.substr(sp.text.size())};
  return std::nullopt;
}

std::string format(const date::DateTime& dt, std::string_view fmt) {
  std::string out;
  // Grows with the output; a fixed multiple of the format up front would
  // over-allocate for long formats.
  out.reserve(fmt.size() + 16);
  append_formatted(out, dt, fmt);
  return out;
}

// Appends to out and leaves what it already holds in place.
void append_formatted(std::string& out, const date::DateTime& dt, std::string_view fmt) {
  // Any closing bracket at all lies at or before this one; knowing it keeps
  // runs of unclosed brackets linear.
  std::size_t last_close = fmt.rfind(']');
  std::size_t i = 0;
  while (i < fmt.size()) {
    char c = fmt[i];
    if (c == '[') {
      // A closing bracket beyond i means the find below must succeed. Brackets do not nest:
      // "[a[b]" gives "a[b".
      if (last_close != std::string_view::npos && last_close > i) {
        std::size_t close = fmt.find(']', i + 1);
        out.append(fmt.substr(i + 1, close - i - 1));
        i = close + 1;
      } else {
        // An unclosed bracket is plain text and what follows is still parsed, so "[YYYY" gives
        // "[2024" for a date in 2024.
        out.push_back('[');
        ++i;
      }
      continue;
    }
    // Cheap filter ahead of the table search. It must list the first letter of every spelling in
    // kTokens, or a new token would be copied as plain text.
    bool may_start_token = c == 'Y' || c == 'M' || c == 'D' || c == 'd' || c == 'H' || c == 'h' || c == 'm' ||
                           c == 's' || c == 'A' || c == 'a';
    if (auto tok = may_start_token ? token_at(fmt.substr(i)) : std::nullopt) {
      append_token(out, tok->first, dt);
      // The leftover text is a suffix of fmt, so the size difference is the index just past the
      // token: for "YYYY-MM" at 0, 7 - 3 = 4.
      i = fmt.size() - tok->second.size();
      continue;
    }
    out.push_back(c);
    ++i;
  }
}

std::string pad_u32(std::uint32_t n, std::size_t width) {
  std::string out;
  append_padded(out, n, width);
  return out;
}

std::string_view month_name(std::uint8_t month, bool full) {
  // An out-of-range month gives an empty view instead of reading past the tables.
  if (month < 1 || month > 12) return {};
  return full ? kMonthsFull[month - 1] : kMonthsShort[month - 1];
}

std::string_view weekday_name(date::Weekday weekday, bool full) {
  auto i = static_cast<std::size_t>(weekday);
  if (i > 6) return {};
  return full ? kWeekdaysFull[i] : kWeekdaysShort[i];
}

}  // namespace templates::format
