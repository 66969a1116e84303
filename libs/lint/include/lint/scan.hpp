// The line-by-line form of a note that every part of the linter reads: for
// each line its kind (frontmatter, fence, code, heading, list item, blank,
// text), its indentation and its offsets. A small recogniser of its own, on
// purpose independent of the note parser: no indented code, no setext
// headings, no quotes, tables or HTML, and list nesting only as far as the
// list rules need.
//
// Bounds: only the first 2 MiB of text (cut on a character boundary) and the
// first 200000 lines are scanned; `truncated` says so. The scan is linear
// and never fails. A `Doc` views the caller's text, which must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace lint::scan {

inline constexpr std::size_t kMaxBytes = 2097152;
inline constexpr std::size_t kMaxLines = 200000;

enum class LineKind : std::uint8_t {
  OrderedItem,
  BulletItem,
  Blank,
  FrontmatterLine,
  FrontmatterDelimiter,
  Heading,
  FenceOpen,
  Code,
  FenceClose,
  ListText,
  Text,
};

enum class Frontmatter : std::uint8_t { Absent, Closed, Unclosed };

struct Line {
  std::size_t start = 0;  // first byte
  std::size_t end = 0;    // end of the content, before LF or CRLF
  std::size_t next = 0;   // start of the next line
  std::size_t indent = 0;  // leading spaces and tabs
  LineKind kind = LineKind::Text;
  std::uint8_t detail = 0;  // heading level, or bullet marker character
  bool list_start = false;  // a list item that opens a list
};

struct Doc {
  std::vector<Line> lines;
  std::size_t frontmatter_lines = 0;
  Frontmatter frontmatter = Frontmatter::Absent;
  std::string_view text;  // the scanned prefix of the note
  bool truncated = false;

  static Doc make(std::string_view note);
  // The same into this document, keeping the room of its lines.
  void remake(std::string_view note);

  std::string_view content(const Line& l) const { return text.substr(l.start, l.end - l.start); }
};

// The backtick code spans of one line: (start, end) pairs over the opening
// run, the code and the closing run, in order, never overlapping.
std::vector<std::pair<std::size_t, std::size_t>> code_spans(std::string_view line);

// True when the line is one the prose rules read (items, headings, text).
bool is_prose(LineKind k);

}  // namespace lint::scan
