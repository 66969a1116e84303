// A CommonMark pull parser that reports each event with the byte range of
// the source it came from.
//
// Only the events the note model consumes are produced: headings, links,
// images, decoded text, inline code, math, task markers, code blocks, raw
// HTML and line breaks. Emphasis, lists, quotes and tables shape the parse
// but report nothing of their own.
//
// Bounds: the work is linear in the text; container nesting (quotes, list
// items, footnote definitions) and open brackets are capped at kMaxNesting,
// the excess read as plain text. Nothing recurses on input depth, so no text
// can crash or stall the parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace markdown::cm {

inline constexpr std::size_t kMaxNesting = 64;

struct Options {
  // Tables, footnotes, strikethrough, task lists, dollar math and quote
  // alert tags. Off means plain CommonMark.
  //
  // Dollar math is read like a code span: one dollar sign not followed by
  // white space opens inline math, closed by the next single dollar sign
  // not preceded by white space or an escaping backslash; two dollar signs
  // open display math, closed by the next pair. Runs of three or more are
  // text, and the content is never empty or unescaped.
  bool extensions = true;
  // False: Text events only inside headings, links and images, which is
  // all the note model reads.
  bool text_everywhere = true;
};

enum class EventKind : std::uint8_t {
  HeadingStart,  // level; range = the whole heading source
  HeadingEnd,    // same range as its start
  LinkStart,     // text = destination (unescaped), title; range = `[` .. end of dest or reference
  LinkEnd,       // same range as its start
  ImageStart,    // text = destination, title; range = `!` .. end of dest or reference
  ImageEnd,      // same range as its start
  Text,          // text = decoded text (escapes and entities resolved)
  Code,          // text = the code's content; range = with its backticks
  InlineMath,    // range = with its dollar signs; text = the formula
  DisplayMath,   // range = with its dollar signs; text = the formula
  TaskMarker,    // checked; range = the bracketed box
  CodeBlock,     // text = the content, info; range = the whole block, fences included
  Html,          // range = one piece of raw HTML: a line of a block (level 1) or a tag (level 0)
  SoftBreak,
  HardBreak,
};

struct Event {
  EventKind kind{};
  std::uint8_t level = 0;
  bool checked = false;
  std::size_t start = 0;
  std::size_t end = 0;
  // Valid until the next call of Parser::next.
  std::string_view text;
  // LinkStart, ImageStart: the title (unescaped), empty when there is none.
  std::string_view title;
  // CodeBlock: the info string of the opening fence (trimmed, unescaped),
  // empty for indented code. The block's `text` is its content: every line
  // with the container markers and the indentation the block removes taken
  // off (a tab taken in part leaves its other columns as spaces), each line
  // ending in a line feed.
  std::string_view info;
};

// A link reference definition `[label]: dest "title"`, found by the block
// phase: the destination as written (without its angle brackets) and its
// unescaped text.
struct Definition {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string dest;
};

class Parser {
 public:
  explicit Parser(std::string_view text, Options options = {});
  ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Starts over on another text, keeping the working memory.
  void reset(std::string_view text, Options options = {});

  // The next event in document order; false at the end.
  bool next(Event& out);

  // Every link reference definition of the text, in document order (the
  // block phase runs whole at construction and reset).
  const std::vector<Definition>& definitions() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace markdown::cm
