/*
 * Turns a note into lines with a kind each, which the lint steps then read. Doc::remake runs the
 * passes in a fixed order over one shared Doc: cut the text to size, split it into lines, mark the
 * frontmatter, then classify what follows it. classify_body goes from top to bottom and carries an
 * open fence or list along, so the kind of a line can depend on the lines above it.
 */
#include "lint/scan.hpp"

#include <algorithm>

#include "prose.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace lint::scan {

namespace {

// Steps back from the limit to a character boundary, so a multi-byte character lying across the
// limit is dropped whole.
std::size_t cut_at_boundary(std::string_view s, std::size_t limit) {
  if (s.size() <= limit) return s.size();
  std::size_t n = limit;
  while (n > 0 && !text::is_char_boundary(s, n)) --n;
  return n;
}

bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

// Counts bytes, not columns, so a tab adds one: classify_body uses the result as an offset into
// the line.
std::size_t leading_blanks(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && is_space_or_tab(s[i])) ++i;
  return i;
}

void split_lines(Doc& d) {
  const std::string_view t = d.text;
  // Notes have a line in every few dozen bytes: most never grow the vector.
  d.lines.reserve(std::min(t.size() / 32 + 1, kMaxLines));
  std::size_t pos = 0;
  while (pos < t.size()) {
    // Tested with text still left, so a note of exactly kMaxLines lines is not marked truncated
    // here.
    if (d.lines.size() == kMaxLines) {
      d.truncated = true;
      return;
    }
    const std::size_t lf = t.find('\n', pos);
    Line l;
    l.start = pos;
    if (lf == std::string_view::npos) {
      l.next = t.size();
      l.end = t.size();
    } else {
      l.next = lf + 1;
      l.end = lf;
    }
    // For "a\r\n" start is 0, end becomes 1 and next is 3. The first test keeps an empty line from
    // looking at a byte before its start.
    if (l.end > l.start && t[l.end - 1] == '\r') --l.end;
    l.indent = leading_blanks(t.substr(l.start, l.end - l.start));
    d.lines.push_back(l);
    pos = l.next;
  }
}

bool is_delimiter(std::string_view content) { return text::trim_end(content) == "---"; }

// Frontmatter runs from a first line of --- to a closing --- or ... line. A line that has no key
// and is not nested, a blank one included, ends it early as Unclosed: "---", "title: x", "" gives
// two frontmatter lines. With neither found, all lines count as unclosed frontmatter.
void find_frontmatter(Doc& d) {
  if (d.lines.size() < 2 || !is_delimiter(d.content(d.lines[0]))) return;
  std::size_t count = d.lines.size();
  Frontmatter kind = Frontmatter::Unclosed;
  for (std::size_t i = 1; i < d.lines.size(); ++i) {
    const std::string_view c = d.content(d.lines[i]);
    const std::string_view trimmed = text::trim_end(c);
    if (trimmed == "---" || trimmed == "...") {
      count = i + 1;
      kind = Frontmatter::Closed;
      break;
    }
    const bool nested = !c.empty() && (c[0] == ' ' || c[0] == '\t' || c[0] == '#' ||
                                       (c[0] == '-' && c.size() > 1 && c[1] == ' '));
    const std::size_t colon = c.find(':');
    if (nested || (colon != std::string_view::npos && colon != 0)) continue;
    if (i == 1) return;  // the first line was a thematic break
    count = i;
    break;
  }
  d.frontmatter = kind;
  d.frontmatter_lines = count;
  for (std::size_t i = 0; i < count; ++i) d.lines[i].kind = LineKind::FrontmatterLine;
  d.lines[0].kind = LineKind::FrontmatterDelimiter;
  if (kind == Frontmatter::Closed) d.lines[count - 1].kind = LineKind::FrontmatterDelimiter;
}

std::size_t run_of(std::string_view s, char c) {
  std::size_t n = 0;
  while (n < s.size() && s[n] == c) ++n;
  return n;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The bullet marker, 0 when `rest` is no bullet item (a thematic break
// included).
char bullet_marker(std::string_view rest) {
  if (rest.size() < 2) return 0;
  const char m = rest[0];
  if (m != '-' && m != '*' && m != '+') return 0;
  if (!is_space_or_tab(rest[1])) return 0;
  std::size_t marks = 0;
  bool only = true;
  for (char c : rest) {
    if (c == m) {
      ++marks;
    } else if (!is_space_or_tab(c)) {
      only = false;
      break;
    }
  }
  // "- - -" is three marks and nothing else, so a thematic break; "- -" has two and stays an item.
  if (only && marks >= 3) return 0;
  return m;
}

// Reads up to ten digits so that a tenth shows the number is too long; nine are allowed.
bool is_ordered(std::string_view rest) {
  std::size_t n = 0;
  while (n < rest.size() && n < 10 && is_digit(rest[n])) ++n;
  if (n == 0 || n > 9 || n + 1 >= rest.size()) return false;
  return (rest[n] == '.' || rest[n] == ')') && rest[n + 1] == ' ';
}

// The list-item tests; true when the line is an item (and classified).
bool classify_item(Line& l, std::string_view rest, bool& list_open) {
  if (char m = bullet_marker(rest)) {
    l.kind = LineKind::BulletItem;
    l.detail = static_cast<std::uint8_t>(m);
  } else if (is_ordered(rest)) {
    l.kind = LineKind::OrderedItem;
  } else {
    return false;
  }
  // Must be read before list_open is set, or no item would start a list.
  l.list_start = !list_open;
  list_open = true;
  return true;
}

void classify_body(Doc& d) {
  bool list_open = false;
  char fence_char = 0;
  std::size_t fence_run = 0;
  for (std::size_t i = d.frontmatter_lines; i < d.lines.size(); ++i) {
    Line& l = d.lines[i];
    const std::string_view rest = d.content(l).substr(l.indent);
    if (fence_char != 0) {
      const std::size_t run = run_of(rest, fence_char);
      // The closing run may be longer than the opening one but not shorter: three backticks inside
      // a block opened with four are still code.
      if (l.indent >= 4 || rest.empty() || run < fence_run || !text::trim(rest.substr(run)).empty()) {
        l.kind = LineKind::Code;
      } else {
        l.kind = LineKind::FenceClose;
        fence_char = 0;
      }
      continue;
    }
    // list_open is left as it is, so a list goes on past blank lines.
    if (rest.empty()) {
      l.kind = LineKind::Blank;
      continue;
    }
    // At this depth a marker makes an item only inside an open list, and fences and headings are
    // not looked for.
    if (l.indent >= 4) {
      if (!(list_open && classify_item(l, rest, list_open))) l.kind = list_open ? LineKind::ListText : LineKind::Text;
      continue;
    }
    const char f = rest[0];
    if (f == '`' || f == '~') {
      const std::size_t run = run_of(rest, f);
      // A backtick after the opening run means inline code such as ```x```, which must not open a
      // block.
      if (run >= 3 && !(f == '`' && rest.substr(run).find('`') != std::string_view::npos)) {
        l.kind = LineKind::FenceOpen;
        fence_char = f;
        fence_run = run;
        if (l.indent < 2) list_open = false;
        continue;
      }
    }
    if (f == '#') {
      const std::size_t hashes = run_of(rest, '#');
      // The size test comes first so that a line of hashes alone is not read past its end; "#tag"
      // is no heading.
      if (hashes <= 6 && (hashes == rest.size() || is_space_or_tab(rest[hashes]))) {
        l.kind = LineKind::Heading;
        l.detail = static_cast<std::uint8_t>(hashes);
        list_open = false;
        continue;
      }
    }
    if (classify_item(l, rest, list_open)) continue;
    // Text indented by less than two ends the list, while "  more" below an item stays part of it.
    if (l.indent < 2) list_open = false;
    l.kind = list_open ? LineKind::ListText : LineKind::Text;
  }
}

}  // namespace

Doc Doc::make(std::string_view note) {
  Doc d;
  d.remake(note);
  return d;
}

// The fields are reset here because the passes rely on it: split_lines sets truncated but does not
// clear it, and find_frontmatter leaves its fields alone when it finds none.
void Doc::remake(std::string_view note) {
  lines.clear();
  frontmatter_lines = 0;
  frontmatter = Frontmatter::Absent;
  const std::size_t cut = cut_at_boundary(note, kMaxBytes);
  truncated = cut < note.size();
  text = note.substr(0, cut);
  split_lines(*this);
  find_frontmatter(*this);
  classify_body(*this);
}

std::vector<std::pair<std::size_t, std::size_t>> code_spans(std::string_view line) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  prose::CodeSpanScratch scratch;
  prose::append_code_spans(line, spans, scratch);
  return spans;
}

bool is_prose(LineKind k) {
  return k == LineKind::OrderedItem || k == LineKind::BulletItem || k == LineKind::Heading ||
         k == LineKind::ListText || k == LineKind::Text;
}

}  // namespace lint::scan
