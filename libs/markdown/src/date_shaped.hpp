// The shape of a date as frontmatter values are typed and edited: the YAML
// reader reads such a scalar as a date, and the property editor quotes a
// text of this shape so it stays text.
#pragma once

#include <string_view>

namespace markdown::detail {

// Four digits, '-', two digits, '-', two digits, then the end, a space or 'T'.
inline bool date_shaped(std::string_view s) {
  if (s.size() < 10) return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return false;
  if (s[4] != '-' || s[7] != '-') return false;
  return s.size() == 10 || s[10] == ' ' || s[10] == 'T';
}

}  // namespace markdown::detail
