// Lower-casing for lookup keys: the full Unicode default mapping (final
// sigma included) for well-formed text, ASCII letters only otherwise, so a
// path holding bytes that are not UTF-8 still gets a stable key.
#pragma once

#include <string>
#include <string_view>

#include "text/unicode.hpp"
#include "text/utf8.hpp"
#include "text/ascii.hpp"

namespace vt::index::detail {

inline std::string lower(std::string_view s) {
  bool ascii = true;
  for (unsigned char c : s)
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii || !text::is_utf8(s)) return text::ascii_lower(s);
  return text::to_lower(s);
}

}  // namespace vt::index::detail
