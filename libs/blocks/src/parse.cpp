/*
 * Splits Markdown text into a flat list of blocks, each with its own byte range and the range of
 * its text. Parser takes frontmatter first, then walks line by line: blank lines are skipped, and
 * the first line of a block picks the method that consumes the rest and returns the offset to
 * resume from. ends_paragraph repeats most of those line tests, so a change to how a block starts
 * usually has to be made in both places.
 */
#include "blocks/parse.hpp"

#include "markdown/frontmatter.hpp"
#include "lines.hpp"
#include "text/unicode.hpp"

namespace blocks {

// The visitor has no catch-all overload, so a new kind does not compile until it is named here.
std::string_view kind_name(const BlockKind& kind) {
  struct Names {
    std::string_view operator()(const kind::Paragraph&) const { return "Paragraph"; }
    std::string_view operator()(const kind::Heading&) const { return "Heading"; }
    std::string_view operator()(const kind::Quote&) const { return "Quote"; }
    std::string_view operator()(const kind::Callout&) const { return "Callout"; }
    std::string_view operator()(const kind::TaskItem&) const { return "TaskItem"; }
    std::string_view operator()(const kind::ListItem&) const { return "ListItem"; }
    std::string_view operator()(const kind::Table&) const { return "Table"; }
    std::string_view operator()(const kind::CodeFence&) const { return "CodeFence"; }
    std::string_view operator()(const kind::Divider&) const { return "Divider"; }
    std::string_view operator()(const kind::Frontmatter&) const { return "Frontmatter"; }
    std::string_view operator()(const kind::Embed&) const { return "Embed"; }
  };
  return std::visit(Names{}, kind);
}

}  // namespace blocks

namespace blocks::parse {

using lines::Line;

// Returns the fence character and its run length, which the closing line has to match or exceed;
// what follows the run is ignored.
std::optional<std::pair<char, std::size_t>> fence_open(std::string_view ts) {
  if (ts.empty() || (ts[0] != '`' && ts[0] != '~')) return std::nullopt;
  std::size_t n = 0;
  while (n < ts.size() && ts[n] == ts[0]) ++n;
  if (n < 3) return std::nullopt;
  return std::pair{ts[0], n};
}

bool is_divider(std::string_view line) {
  const std::string_view t = text::trim(line);
  if (t.empty() || (t[0] != '*' && t[0] != '-' && t[0] != '_')) return false;
  std::size_t count = 0;
  // Spaces may separate the marks, but a tab or a different mark rejects the line: " _ _ _ "
  // counts 3, "-\t-\t-" fails.
  for (char c : t) {
    if (c == t[0]) ++count;
    else if (c != ' ') return false;
  }
  return count >= 3;
}

// Returns whether the marker is ordered and its length with the following space, so "12) x" gives
// true and 4. A marker with nothing after it is no marker.
std::optional<std::pair<bool, std::size_t>> list_marker(std::string_view ts) {
  if (ts.size() >= 2 && (ts[0] == '-' || ts[0] == '*' || ts[0] == '+') && ts[1] == ' ') return std::pair{false, 2uz};
  std::size_t digits = 0;
  while (digits < ts.size() && digits < 10 && ts[digits] >= '0' && ts[digits] <= '9') ++digits;
  // The scan reads up to ten digits so that a number longer than nine is noticed and refused.
  if (digits == 0 || digits > 9) return std::nullopt;
  if (digits + 1 < ts.size() && (ts[digits] == '.' || ts[digits] == ')') && ts[digits + 1] == ' ') {
    return std::pair{true, digits + 2};
  }
  return std::nullopt;
}

namespace {

// 1 to 6 `#` followed by a space or the end of the line: the level.
std::size_t heading_level(std::string_view ts) {
  std::size_t n = 0;
  while (n < ts.size() && ts[n] == '#') ++n;
  // Zero doubles as the answer for no heading, as for "#tag" or seven hashes.
  if (n == 0 || n > 6) return 0;
  if (n < ts.size() && ts[n] != ' ') return 0;
  return n;
}

// Whether the line after a paragraph line ends the paragraph.
bool ends_paragraph(const Line& l) {
  if (l.blank()) return true;
  // Tested ahead of the width, so a deeply indented row also ends the paragraph.
  if (l.ts.starts_with('|')) return true;
  if (l.width >= 4) return false;
  if (fence_open(l.ts) || heading_level(l.ts) > 0 || l.ts.starts_with('>') || is_divider(l.content)) return true;
  // A bullet interrupts a paragraph, but a numbered line does so only when it starts with "1.";
  // "2. b" and "1) a" remain paragraph text.
  if (auto m = list_marker(l.ts)) return !m->first || l.ts.starts_with("1.");
  return false;
}

// Holds the state of one pass; run moves the result out, so an instance is good for a single run.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::vector<Block> run() {
    std::size_t pos = 0;
    if (auto fm = markdown::frontmatter::yaml::locate(text_)) {
      const Range range{0, fm->block.end};
      out_.push_back({kind::Frontmatter{}, range, Range{fm->body.start, std::min(fm->body.end, range.end)}});
      pos = fm->block.end;
    }
    while (pos < text_.size()) {
      Line l = Line::at(text_, pos);
      if (l.blank()) {
        pos = l.next;
        continue;
      }
      pos = block(l);
    }
    return std::move(out_);
  }

 private:
  // Clamps the text range so that it is never inverted and never passes the block's end. An
  // unclosed "```\n" ends at 3 while its body would start at 4, so the text becomes 3..3.
  void push(BlockKind kind, std::size_t start, std::size_t end, std::size_t text_start, std::size_t text_end) {
    text_start = std::min(text_start, end);
    text_end = std::max(std::min(text_end, end), text_start);
    out_.push_back({kind, Range{start, end}, Range{text_start, text_end}});
  }

  // Parses the block that starts with `l`; returns where the next one may start.
  std::size_t block(const Line& l) {
    // A first line of width four or more can still be a list item, but otherwise falls through to
    // a paragraph.
    if (l.width < 4) {
      if (auto f = fence_open(l.ts)) return fence(l, f->first, f->second);
      if (std::size_t level = heading_level(l.ts)) {
        // Skips one space after the hashes, if there is one: "  # h" starts its text at 0 + 2 + 1
        // + 1 = 4.
        std::size_t start = l.start + l.indent + level + (level < l.ts.size() ? 1 : 0);
        push(kind::Heading{static_cast<std::uint8_t>(level)}, l.start, l.end, start, l.end);
        return l.next;
      }
      // Has to come before the list test, because "- - -" also begins with a bullet marker.
      if (is_divider(l.content)) {
        push(kind::Divider{}, l.start, l.end, l.start, l.start);
        return l.next;
      }
      if (l.ts.starts_with('>')) return quote(l);
      if (l.ts.starts_with('|')) return table(l);
    }
    if (auto m = list_marker(l.ts)) return item(l, m->first, m->second);
    return paragraph(l);
  }

  std::size_t fence(const Line& open, char c, std::size_t n) {
    std::size_t pos = open.next;
    Line last = open;
    while (pos < text_.size()) {
      Line l = Line::at(text_, pos);
      const std::string_view t = text::trim(l.content);
      // The closer holds nothing but the fence character, at least as many as the opener; a
      // shorter run is content. The text stops at the closer's start, so it keeps the last line
      // break.
      if (t.size() >= n && t.find_first_not_of(c) == std::string_view::npos) {
        push(kind::CodeFence{}, open.start, l.end, open.next, l.start);
        return l.next;
      }
      last = l;
      pos = l.next;
    }
    // An unclosed fence takes the rest of the document.
    push(kind::CodeFence{}, open.start, last.end, open.next, last.end);
    return text_.size();
  }

  // Lines while each one's trimmed start is not empty and begins with `c`.
  Line run_of(const Line& first, char c) {
    Line last = first;
    std::size_t pos = first.next;
    while (pos < text_.size()) {
      Line l = Line::at(text_, pos);
      if (!l.ts.starts_with(c)) break;
      last = l;
      pos = l.next;
    }
    return last;
  }

  std::size_t quote(const Line& first) {
    const Line last = run_of(first, '>');
    const std::string_view after = first.ts.substr(1);
    const bool callout = text::trim_start(after).starts_with("[!");
    // Only the first line's marker is left out of the text range; markers on later lines stay
    // inside it.
    const std::size_t start = first.start + first.indent + 1 + (after.starts_with(' ') ? 1 : 0);
    if (callout) push(kind::Callout{}, first.start, last.end, start, last.end);
    else push(kind::Quote{}, first.start, last.end, start, last.end);
    return last.next;
  }

  std::size_t table(const Line& first) {
    const Line last = run_of(first, '|');
    push(kind::Table{}, first.start, last.end, first.start, last.end);
    return last.next;
  }

  std::size_t item(const Line& first, bool ordered, std::size_t marker) {
    Line last = first;
    std::size_t pos = first.next;
    while (pos < text_.size()) {
      // Blank lines join the item only if a deeper line follows. Since last is not moved on them,
      // trailing blanks stay outside the block. Nested items are deeper too, so they belong to
      // their parent's block.
      Line l = Line::at(text_, pos);
      while (l.blank() && l.next < text_.size()) l = Line::at(text_, l.next);
      if (l.blank() || l.width <= first.width) break;
      last = l;
      pos = l.next;
    }
    const std::string_view after = first.ts.substr(marker);
    std::size_t skip = 0;
    std::optional<bool> checked;
    // The box needs a space or the line's end after it: "- [x]done" is a plain item whose text
    // includes the brackets.
    if (after.size() >= 3 && after[0] == '[' && after[2] == ']' &&
        (after[1] == ' ' || after[1] == 'x' || after[1] == 'X') && (after.size() == 3 || after[3] == ' ')) {
      checked = after[1] != ' ';
      skip = after.size() == 3 ? 3 : 4;
    }
    const std::size_t start = first.start + first.indent + marker + skip;
    // A checkbox takes precedence over the marker, so a numbered item with one is a TaskItem and
    // its ordered flag is dropped.
    if (checked) push(kind::TaskItem{*checked}, first.start, last.end, start, last.end);
    else push(kind::ListItem{ordered}, first.start, last.end, start, last.end);
    return last.next;
  }

  std::size_t paragraph(const Line& first) {
    Line last = first;
    std::size_t pos = first.next;
    while (pos < text_.size()) {
      Line l = Line::at(text_, pos);
      if (ends_paragraph(l)) break;
      last = l;
      pos = l.next;
    }
    // An embed has to fill a one-line paragraph. For "![[pic.png]]" the text is 3..10, without the
    // brackets; a trailing space makes it a paragraph.
    if (last.start == first.start && is_embed(first.ts)) {
      push(kind::Embed{}, first.start, first.end, first.start + first.indent + 3, first.end - 2);
    } else {
      push(kind::Paragraph{}, first.start, last.end, first.start, last.end);
    }
    return last.next;
  }

  static bool is_embed(std::string_view ts) {
    return ts.size() > 2 && ts.starts_with("![[") && ts.ends_with("]]") && ts.find("![[", 1) == std::string_view::npos;
  }

  // Must outlive the pass; the ranges in out_ are byte offsets into it.
  std::string_view text_;
  std::vector<Block> out_;
};

}  // namespace

std::vector<Block> parse_blocks(std::string_view text) { return Parser(text).run(); }

}  // namespace blocks::parse
