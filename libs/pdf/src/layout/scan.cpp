/*
 * Sorts the lines of a note into blocks in one forward pass. The text is first parsed as markdown,
 * which supplies the frontmatter range and the callouts, and then split into lines. Each round of
 * the loop in scan tests the line at i against the block kinds in a fixed order, pushes at most
 * one block and moves i past the lines it took. The order is part of the grammar, since a line may
 * fit several kinds and the first match wins. Ranges are byte offsets into the scanned text, so
 * they mean something only together with that text.
 */
#include "layout/scan.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace pdf::layout::scan {

namespace {

// Both views point into the scanned text and copy nothing. Indent is the number of bytes trimmed
// from the front, not a count of columns.
struct LineInfo {
  std::size_t start = 0;
  std::size_t lf = 0;  // the line feed's offset, or the text's length
  std::string_view content;
  std::string_view trimmed;
  std::size_t indent = 0;
  bool blank() const { return trimmed.empty(); }
};

// A final line feed does not add an empty line after it. For "a\n\nb" the lines start at 0, 2 and
// 3, and the last one has lf 4, the text's length.
std::vector<LineInfo> split_lines(std::string_view text) {
  std::vector<LineInfo> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) lf = text.size();
    std::string_view content = text.substr(pos, lf - pos);
    // The carriage return is dropped only in front of a real line feed. It leaves content but not
    // the block ranges, because those end at lf.
    if (lf < text.size() && !content.empty() && content.back() == '\r') content.remove_suffix(1);
    std::string_view trimmed = text::trim_start(content);
    lines.push_back({pos, lf, content, trimmed, content.size() - trimmed.size()});
    pos = lf + 1;
  }
  return lines;
}

// The marks must be followed by a space or the end of the line: "##" is an empty heading of level
// 2, while "#tag" is none. The level may be null when only the answer matters.
bool is_heading(std::string_view t, std::uint8_t* level) {
  std::size_t n = 0;
  while (n < t.size() && t[n] == '#') ++n;
  if (n < 1 || n > 6) return false;
  if (n < t.size() && t[n] != ' ') return false;
  if (level) *level = std::uint8_t(n);
  return true;
}

std::size_t run_of(std::string_view t, char c) {
  std::size_t n = 0;
  while (n < t.size() && t[n] == c) ++n;
  return n;
}

bool opens_fence(std::string_view t) { return t.size() >= 3 && (t.starts_with("```") || t.starts_with("~~~")); }

// The closing run must use the opening character, be at least as long as the opening run and have
// only white space after it. Four backticks close a fence of three, but "```cpp" does not.
bool closes_fence(std::string_view t, char c, std::size_t len) {
  std::size_t n = run_of(t, c);
  if (n < len) return false;
  return text::trim(t.substr(n)).empty();
}

std::string_view trim_both(std::string_view s) { return text::trim(s); }

// Tells the paragraph loop in scan where to stop. A block kind added to scan has to be added here
// too, or a paragraph directly above would swallow its first line. The blank test comes first
// because front() needs a non-empty view.
bool starts_paragraph_break(const LineInfo& l) {
  if (l.blank() || l.indent > 3) return true;
  if (is_heading(l.trimmed, nullptr) || opens_fence(l.trimmed) || is_rule(l.trimmed)) return true;
  if (l.trimmed.front() == '>' || l.trimmed.front() == '|') return true;
  return list_marker(l.trimmed).has_value() || footnote_def(l.trimmed).has_value();
}

}  // namespace

// Expects the indent to be gone already. For "12. [x] go" the number is 12, marker_len is 3,
// content_offset is 4 and the task is Checked.
std::optional<ListMarker> list_marker(std::string_view t) {
  ListMarker m;
  if (t.size() >= 2 && (t[0] == '-' || t[0] == '*' || t[0] == '+') && t[1] == ' ') {
    m.marker_len = 1;
    m.content_offset = 2;
  } else {
    std::size_t d = 0;
    while (d < t.size() && t[d] >= '0' && t[d] <= '9') ++d;
    // The limit of nine digits keeps the number below 10^9, so the sum below cannot overflow.
    if (d < 1 || d > 9 || d >= t.size() || (t[d] != '.' && t[d] != ')')) return std::nullopt;
    if (d + 1 >= t.size() || t[d + 1] != ' ') return std::nullopt;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < d; ++i) v = v * 10 + std::uint64_t(t[i] - '0');
    m.number = v;
    m.marker_len = d + 1;
    m.content_offset = d + 2;
  }
  std::string_view rest = t.substr(std::min(m.content_offset, t.size()));
  if (rest.starts_with("[ ] ")) {
    m.task = Task::Unchecked;
  } else if (rest.starts_with("[x] ") || rest.starts_with("[X] ")) {
    m.task = Task::Checked;
  }
  // `[]` without its inner space is not a box: it would not take the four
  // bytes a box takes.
  return m;
}

// The label is what stands between "[^" and the first "]:", so "[^a]: b" gives "a". An empty label
// is refused.
std::optional<std::string> footnote_def(std::string_view t) {
  if (t.size() < 2 || !t.starts_with("[^")) return std::nullopt;
  std::string_view rest = t.substr(2);
  std::size_t at = rest.find("]:");
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  return std::string(rest.substr(0, at));
}

// Needs three or more of one mark with nothing but white space between them: "* * *" passes, "--"
// and "-*-" do not.
bool is_rule(std::string_view t) {
  char first = 0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < t.size();) {
    auto d = text::decode_at(t, i);
    // A length of zero would leave i where it is, so the loop has to end here.
    if (d.len == 0) break;
    i += d.len;
    if (text::is_white_space(d.cp)) continue;
    if (count == 0) {
      if (d.cp != '*' && d.cp != '-' && d.cp != '_') return false;
      first = char(d.cp);
    } else if (d.cp != char32_t(first)) {
      return false;
    }
    ++count;
  }
  return count >= 3;
}

std::expected<Scan, error::Error> scan(std::string_view text, bool include_properties) {
  if (text.size() > kMaxNoteBytes) {
    return std::unexpected(
        error::Error::too_large(fmt::format("note is {} bytes, more than the {} cap", text.size(), kMaxNoteBytes)));
  }
  Scan out;
  out.doc = markdown::parse(text);
  const auto lines = split_lines(text);
  const std::size_t n = lines.size();
  const auto& items = out.doc.items;

  std::size_t i = 0;
  while (i < n) {
    const LineInfo& l = lines[i];
    // Comes before the other tests because the frontmatter's own `---` line would otherwise count
    // as a rule. The lines are skipped even when no Properties block is wanted.
    if (const auto& fm = out.doc.frontmatter; fm && l.start >= fm->range.start && l.start < fm->range.end) {
      if (include_properties) out.blocks.push_back(Properties{});
      std::size_t end = std::min(fm->range.end, text.size());
      std::size_t j = i + 1;
      while (j < n && lines[j].start < end) ++j;
      i = j;
      continue;
    }
    if (l.blank()) {
      ++i;
      continue;
    }
    if (l.indent >= 4) {
      // Blank lines do not end the code, and those after its last indented line are taken in as
      // well.
      std::size_t j = i + 1, last = i;
      while (j < n && (lines[j].blank() || lines[j].indent >= 4)) last = j++;
      out.blocks.push_back(IndentedCode{l.start, lines[last].lf});
      i = last + 1;
      continue;
    }
    std::string_view t = l.trimmed;
    std::uint8_t level = 0;
    if (is_heading(t, &level)) {
      out.blocks.push_back(Heading{level, l.start, l.lf});
      ++i;
      continue;
    }
    if (opens_fence(t)) {
      char c = t[0];
      std::size_t len = run_of(t, c);
      std::size_t j = i + 1;
      while (j < n && !closes_fence(lines[j].trimmed, c, len)) ++j;
      // A fence that is never closed runs to the last line of the note. The range includes the
      // opening line and, if there is one, the closing line.
      std::size_t last = j < n ? j : n - 1;
      out.blocks.push_back(Fence{l.start, lines[last].lf});
      i = last + 1;
      continue;
    }
    // Must stay ahead of the list test, since "* * *" also begins like a list item.
    if (is_rule(t)) {
      out.blocks.push_back(Rule{});
      ++i;
      continue;
    }
    if (t[0] == '>') {
      std::size_t j = i + 1;
      while (j < n && !lines[j].blank() && lines[j].trimmed[0] == '>') ++j;
      Quote q{std::nullopt, l.start, lines[j - 1].lf};
      // Finds the first parsed item that starts at or after the quote. The binary search relies on
      // items being sorted by start. The walk that follows stops at the first callout inside the
      // quote.
      auto it = std::lower_bound(items.begin(), items.end(), q.start,
                                 [](const markdown::Item& item, std::size_t v) { return item.start < v; });
      for (; it != items.end() && it->start < q.end; ++it) {
        if (auto* c = it->kind.template get_if<markdown::ItemKind::Callout>()) {
          q.callout.emplace(c->kind, c->title);
          break;
        }
      }
      out.blocks.push_back(std::move(q));
      i = j;
      continue;
    }
    if (t[0] == '|') {
      std::size_t j = i + 1;
      while (j < n) {
        std::string_view both = trim_both(lines[j].content);
        if (both.empty() || both[0] != '|') break;
        ++j;
      }
      // The first row is a header only if the second consists of bars, dashes, colons and white
      // space, as in "| :-- | --: |". A table of one line has none.
      bool header = false;
      if (j > i + 1) {
        std::string_view second = trim_both(lines[i + 1].content);
        header = true;
        for (std::size_t k = 0; k < second.size();) {
          auto d = text::decode_at(second, k);
          if (d.len == 0) break;
          k += d.len;
          if (d.cp != '|' && d.cp != '-' && d.cp != ':' && !text::is_white_space(d.cp)) {
            header = false;
            break;
          }
        }
      }
      out.blocks.push_back(Table{header, l.start, lines[j - 1].lf});
      i = j;
      continue;
    }
    if (list_marker(t)) {
      List list;
      std::size_t j = i;
      // A line with a marker opens an item, an unmarked one extends the item before it, and a
      // blank one ends the list. Line i is known to have a marker, so back() is not reached on an
      // empty list.
      for (; j < n; ++j) {
        const LineInfo& li = lines[j];
        if (auto m = list_marker(li.trimmed)) {
          ListItem item;
          item.number = m->number;
          item.task = m->task;
          // Two bytes of indent make one level, so an indent of 4 gives depth 2. The cap of 32
          // bounds the nesting.
          item.depth = std::min<std::size_t>(li.indent / 2, 32);
          // For "  - [ ] buy" in a line starting at 100, this is 100 + 2 + 1 + 1 + 4 = 108, the
          // offset of "buy". The clamp below keeps the start from passing the end of the line's
          // content.
          std::size_t start = li.start + li.indent + m->marker_len + 1 + (m->task != Task::None ? 4 : 0);
          item.text_start = std::min(start, li.start + li.content.size());
          item.end = li.lf;
          list.items.push_back(item);
        } else if (li.blank()) {
          break;
        } else {
          list.items.back().end = li.lf;
        }
      }
      out.blocks.push_back(std::move(list));
      i = j;
      continue;
    }
    if (auto label = footnote_def(t)) {
      out.blocks.push_back(FootnoteDef{std::move(*label), l.start, l.lf});
      ++i;
      continue;
    }
    // Takes line i without a further test, so the loop advances even on a line that no other kind
    // accepted.
    std::size_t j = i + 1;
    while (j < n && !starts_paragraph_break(lines[j])) ++j;
    out.blocks.push_back(Paragraph{l.start, lines[j - 1].lf});
    i = j;
  }
  return out;
}

}  // namespace pdf::layout::scan
