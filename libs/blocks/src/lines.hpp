// One line of a note as the block parser reads it.
#pragma once

#include <cstddef>
#include <string_view>

namespace blocks::lines {

inline bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

// Empty or white space only (Unicode White_Space), with an ASCII fast path.
bool is_blank(std::string_view s);

struct Line {
  std::size_t start = 0;   // first byte
  std::size_t end = 0;     // end of the content: before the LF and one CR in front of it
  std::size_t next = 0;    // where the next line starts (the text's length after the last)
  std::string_view content;
  std::string_view ts;     // the content without its leading spaces and tabs
  std::size_t indent = 0;  // bytes of leading spaces and tabs
  std::size_t width = 0;   // their width: a space 1, a tab 4

  bool blank() const { return is_blank(content); }

  // The line starting at `pos` (< text.size()).
  static Line at(std::string_view text, std::size_t pos) {
    Line l;
    l.start = pos;
    const std::size_t lf = text.find('\n', pos);
    l.end = lf == std::string_view::npos ? text.size() : lf;
    l.next = lf == std::string_view::npos ? text.size() : lf + 1;
    if (l.end > pos && text[l.end - 1] == '\r') --l.end;
    l.content = text.substr(pos, l.end - pos);
    while (l.indent < l.content.size() && is_space_or_tab(l.content[l.indent])) {
      l.width += l.content[l.indent] == '\t' ? 4 : 1;
      ++l.indent;
    }
    l.ts = l.content.substr(l.indent);
    return l;
  }
};

}  // namespace blocks::lines
