/*
 * Fills date, time and title placeholders in one pass from left to right. Inserted text is not
 * scanned again, so braces inside a title stay as they are. Unknown placeholders are copied whole.
 */
#include "templates/expand.hpp"

#include "format_append.hpp"

namespace templates::expand {

std::string expand(std::string_view tmpl, const Vars& vars) {
  std::string out;
  // Grows with the output; a fixed multiple of the template up front would
  // over-allocate for long templates.
  out.reserve(tmpl.size() + 64);
  std::size_t pos = 0;
  while (pos < tmpl.size()) {
    std::size_t open = tmpl.find("{{", pos);
    if (open == std::string_view::npos) break;
    out.append(tmpl.substr(pos, open - pos));
    std::size_t close = tmpl.find("}}", open + 2);
    if (close == std::string_view::npos) {
      // Leaves pos on the unclosed braces so that the final append copies them and everything
      // after.
      pos = open;
      break;
    }
    std::string_view name = tmpl.substr(open + 2, close - open - 2);
    std::size_t colon = name.find(':');
    std::string_view key = name.substr(0, colon);
    if (key == "date" || key == "time") {
      // The two keys differ only in their default format; {{time:YYYY}} prints the year.
      std::string_view fmt = colon == std::string_view::npos ? (key == "date" ? "YYYY-MM-DD" : "HH:mm")
                                                             : name.substr(colon + 1);
      format::append_formatted(out, vars.now, fmt);
    } else if (key == "title" && colon == std::string_view::npos) {
      out.append(vars.title);
    } else {
      out.append(tmpl.substr(open, close + 2 - open));
    }
    pos = close + 2;
  }
  out.append(tmpl.substr(pos));
  return out;
}

}  // namespace templates::expand
