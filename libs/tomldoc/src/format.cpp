/*
 * Writes scalars and keys as TOML text, each function appending to the caller's string. A key that
 * still has its source text is copied as it stands; otherwise its name is written bare, or as a
 * quoted string when a character or an empty name forbids that. Floats and date-times are shaped
 * so that they read back as the same kind.
 */
#include "format.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace tomldoc::detail {

void append_basic_string(std::string& out, std::string_view s) {
  out += '"';
  for (char ch : s) {
    // As a signed `char`, UTF-8 bytes from 0x80 up would be negative and pass the `c < 0x20` test;
    // unsigned, they are copied unchanged.
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{:04X}", c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void append_key(std::string& out, const Key& key) {
  if (key.repr) {
    out += *key.repr;
    return;
  }
  bool bare = !key.name.empty();
  for (char c : key.name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) {
      bare = false;
      break;
    }
  }
  if (bare) {
    out += key.name;
  } else {
    append_basic_string(out, key.name);
  }
}

void append_float(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "nan";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return;
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
  out += s;
  // TOML needs a fraction or an exponent to read a float back as one.
  if (s.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void append_datetime(std::string& out, const DateTime& dt) {
  if (dt.date) out += fmt::format("{:04}-{:02}-{:02}", dt.date->year, dt.date->month, dt.date->day);
  if (dt.date && dt.time) out += 'T';
  if (dt.time) {
    out += fmt::format("{:02}:{:02}:{:02}", dt.time->hour, dt.time->minute, dt.time->second);
    if (dt.time->nanosecond) {
      // The leading zeros count: 1000000 ns becomes `001000000` and then `001`. A nonzero value
      // guarantees that the trimming stops.
      std::string frac = fmt::format("{:09}", dt.time->nanosecond);
      while (frac.back() == '0') frac.pop_back();
      out += '.';
      out += frac;
    }
  }
  if (dt.date && dt.time && dt.offset_minutes) {
    int off = *dt.offset_minutes;
    if (off == 0) {
      out += 'Z';
    } else {
      // The sign is split off first: -330 gives `-05:30`, while dividing -30 directly would give
      // hour 0 and lose the minus.
      int a = off < 0 ? -off : off;
      out += fmt::format("{}{:02}:{:02}", off < 0 ? '-' : '+', a / 60, a % 60);
    }
  }
}

}  // namespace tomldoc::detail
