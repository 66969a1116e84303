// What the block phase hands to the inline phase: a flat list of leaves in
// document order (no tree), their content lines and the reference map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commonmark/commonmark.hpp"

namespace markdown::cm {

// One content line of a leaf: source bytes [start, end), line ending excluded.
struct Seg {
  std::size_t start;
  std::size_t end;
};

// Lines of a code block's content: source bytes [start, end) after
// `spaces` columns of a tab the indentation took only in part. Consecutive
// source lines with nothing taken off between them share one entry.
struct CodeLine {
  std::size_t start;
  std::size_t end;
  std::size_t spaces = 0;
};

enum class LeafKind : std::uint8_t {
  Paragraph,  // inline content
  Heading,    // HeadingStart, inline content, HeadingEnd
  Inline,     // inline content only (a table cell)
  CodeBlock,  // one event over [start, end); its lines in `code`, the first the info string
  Html,       // one event per segment
};

struct Leaf {
  LeafKind kind;
  std::uint8_t level = 0;
  std::int8_t task = -1;  // -1 none, 0 unchecked box, 1 checked box at task_pos
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t task_pos = 0;
  std::size_t seg_begin = 0;  // into `segs`; for a CodeBlock into `code`
  std::size_t seg_end = 0;
};

struct RefDef {
  std::string dest;   // unescaped
  std::string title;  // unescaped
};

struct BlockList {
  std::vector<Leaf> leaves;
  std::vector<Seg> segs;
  // Code blocks: the raw info string (empty for indented code), then the
  // content lines.
  std::vector<CodeLine> code;
  std::unordered_map<std::string, RefDef> refs;
  std::vector<Definition> definitions;
};

// Builds the leaf list of a text; keeps its working memory from text to text.
class BlockBuilder {
 public:
  BlockBuilder();
  ~BlockBuilder();
  void build(std::string_view text, const Options& options, BlockList& out);

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Parses one leaf's inline content, appending events. Event texts point into
// `arena` by offset until resolved by the caller (see Pending).
// Holds an event's fields without its texts, so the queue stays small.
struct Pending {
  EventKind kind{};
  std::uint8_t level = 0;
  bool checked = false;
  bool from_arena = false;
  bool from_source = false;  // text_off into the parsed text
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t text_off = 0;  // into arena when from_arena
  std::size_t text_len = 0;
  std::size_t extra_off = 0;  // the title or info string, in arena
  std::size_t extra_len = 0;
};

class InlineParser {
 public:
  InlineParser(std::string_view text, const Options& options, const BlockList& blocks);
  ~InlineParser();
  void set_text(std::string_view text) { text_ = text; }
  void run(const Leaf& leaf, std::vector<Pending>& out, std::string& arena);

  struct State;

 private:
  std::string_view text_;
  const Options& options_;
  const BlockList& blocks_;
  std::string content_;                         // the joined content lines
  std::vector<std::pair<std::size_t, std::size_t>> map_;  // (content offset, source offset) per line
  std::unique_ptr<State> state_;                          // reused from leaf to leaf
};

// Link reference definitions at the start of a paragraph's content; adds
// them to `refs` and returns the bytes consumed (at a line start). When
// `found` is given, every definition (also a repeated label) is appended to
// it with its destination's range in `content`.
std::size_t parse_ref_defs(std::string_view content, std::unordered_map<std::string, RefDef>& refs,
                           bool footnotes, std::vector<Definition>* found = nullptr);

}  // namespace markdown::cm
