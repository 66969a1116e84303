#include "text/quote.hpp"

#include <cstring>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace text {

namespace {

bool needs_escape(char32_t c) {
  if (c < 0x80) return c < 0x20 || c == 0x7F;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_GENERAL_OTHER_TYPES:  // unassigned
      return true;
    default:
      return is_grapheme_extend(c);
  }
}

}  // namespace

std::string quoted(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    char32_t c;
    std::size_t len;
    if (b < 0x80) {
      c = b;
      len = 1;
    } else {
      // Bytes that are not UTF-8 show as U+FFFD, one per maximal invalid
      // subpart, as lossy decoding does.
      Decoded d = decode_at(s, i);
      c = d.cp;
      len = d.len;
    }
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\0': out.append("\\0"); break;
      default:
        if (needs_escape(c))
          out.append(fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c)));
        else if (b < 0x80)
          out.push_back(static_cast<char>(b));
        else
          append_utf8(out, c);
    }
    i += len;
  }
  out.push_back('"');
  return out;
}

std::string os_error_text(int errnum) {
  char buf[256];
  // The GNU strerror_r returns its text, which may or may not live in `buf`.
  const char* desc = strerror_r(errnum, buf, sizeof buf);
  return fmt::format("{} (os error {})", desc, errnum);
}

}  // namespace text
