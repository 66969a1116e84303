/*
 * Tests for blank lines byte by byte, leaving the rest to the Unicode trim from the first
 * non-ASCII byte on.
 */
#include "lines.hpp"

#include "text/unicode.hpp"

namespace blocks::lines {

bool is_blank(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) return text::trim_start(s.substr(i)).empty();
    // Tab to CR covers LF, VT and FF too.
    if (c != ' ' && (c < '\t' || c > '\r')) return false;
  }
  return true;
}

}  // namespace blocks::lines
