// A canonical text of a document's values (keys sorted, layout ignored), so
// that two readers can be compared.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tomldoc/document.hpp"

namespace tomldoc_test {

// Builds the comparison text by walking the item tree, with a helper for each scalar that needs
// care. Floats get 17 significant digits, enough to tell any two different doubles apart, and
// every NaN gives the same text whatever its sign or payload.
inline std::string canonical_float(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  return fmt::format("{:.17g}", v);
}

// Absent parts are left out, so a local date differs from a date-time at midnight. 07:05:00.5 with
// an offset of -90 minutes ends in `T07:05:00.500000000@-90`.
inline std::string canonical_datetime(const tomldoc::DateTime& dt) {
  std::string s;
  if (dt.date) s += fmt::format("{:04}-{:02}-{:02}", dt.date->year, dt.date->month, dt.date->day);
  if (dt.time) s += fmt::format("T{:02}:{:02}:{:02}.{:09}", dt.time->hour, dt.time->minute, dt.time->second,
                                dt.time->nanosecond);
  if (dt.offset_minutes) s += fmt::format("@{}", *dt.offset_minutes);
  return s;
}

inline std::string canonical_string(const std::string& s) {
  std::string out = "\"";
  // The bytes must be unsigned: as negative chars, those from 0x80 up would pass the `< 0x20` test
  // and be escaped.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\x{:02x}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The type prefix keeps the integer 1 (`i:1`) apart from the float 1.0 (`f:1`). Both array kinds
// share one form, as do all table forms.
inline std::string canonical(const tomldoc::Item& it) {
  using tomldoc::Kind;
  switch (it.kind()) {
    case Kind::String: return "s:" + canonical_string(*it.as_string());
    case Kind::Integer: return fmt::format("i:{}", *it.as_integer());
    case Kind::Float: return "f:" + canonical_float(*it.as_float());
    case Kind::Boolean: return *it.as_boolean() ? "b:true" : "b:false";
    case Kind::OffsetDateTime:
    case Kind::LocalDateTime:
    case Kind::LocalDate:
    case Kind::LocalTime: return "d:" + canonical_datetime(*it.as_datetime());
    case Kind::Array:
    case Kind::ArrayOfTables: {
      std::string s = "[";
      for (const auto& el : it.elements()) s += canonical(el) + ",";
      return s + "]";
    }
    case Kind::Table: {
      std::vector<std::pair<std::string, std::string>> members;
      for (const auto& e : it.entries()) members.emplace_back(e.key.name, canonical(e.item));
      std::sort(members.begin(), members.end());
      std::string s = "{";
      // Names are quoted and escaped so that a colon or comma in a key cannot be mistaken for a
      // separator.
      for (const auto& [k, v] : members) s += canonical_string(k) + ":" + v + ",";
      return s + "}";
    }
  }
  return "?";
}

}  // namespace tomldoc_test
