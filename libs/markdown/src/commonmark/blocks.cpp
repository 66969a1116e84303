// Block phase: reads the text line by line, keeps the stack of open
// containers and the one open leaf, and writes each finished leaf to a flat
// list in document order. Containers report nothing; their only effect is
// on where leaves begin and end.
#include <algorithm>
#include <cstring>
#include <optional>

#include "commonmark/find.hpp"
#include "commonmark/internal.hpp"
#include "commonmark/syntax.hpp"

namespace markdown::cm {
namespace {

enum class CType : std::uint8_t { Document, Quote, List, Item, Footnote };

struct Container {
  CType type;
  std::size_t indent = 0;  // Item and Footnote: columns of content indentation
  bool has_child = false;
  char list_char = 0;  // List: bullet character or `.`/`)` delimiter
  bool ordered = false;
};

enum class LeafState : std::uint8_t { None, Paragraph, Fenced, Indented, Html, Table };

struct Line {
  std::string_view s;  // without its line ending
  std::size_t base;    // source offset of s[0]
  std::size_t pos = 0;
  std::size_t col = 0;
};

struct NonSpace {
  std::size_t pos;
  std::size_t col;
};

NonSpace first_nonspace(const Line& l) {
  std::size_t p = l.pos;
  std::size_t c = l.col;
  while (p < l.s.size()) {
    if (l.s[p] == ' ') {
      ++p;
      ++c;
    } else if (l.s[p] == '\t') {
      c += 4 - c % 4;
      ++p;
    } else {
      break;
    }
  }
  return {p, c};
}

// Consumes `n` columns of white space; a tab may be consumed in part.
void advance_columns(Line& l, std::size_t n) {
  while (n > 0 && l.pos < l.s.size()) {
    const char c = l.s[l.pos];
    if (c == ' ') {
      ++l.pos;
      ++l.col;
      --n;
    } else if (c == '\t') {
      const std::size_t w = 4 - l.col % 4;
      if (w <= n) {
        ++l.pos;
        l.col += w;
        n -= w;
      } else {
        l.col += n;
        n = 0;
      }
    } else {
      break;
    }
  }
}

// Moves to a non-space position found by first_nonspace.
void advance_to(Line& l, NonSpace ns) {
  l.pos = ns.pos;
  l.col = ns.col;
}

// Moves over `n` non-tab bytes.
void advance_bytes(Line& l, std::size_t n) {
  l.pos += n;
  l.col += n;
}

// The rest of the line from where the containers and indentation left it.
// When they took a tab in part (col is past the tab's first column), its
// other columns become spaces.
CodeLine code_line(const Line& l) {
  if (l.pos < l.s.size() && l.s[l.pos] == '\t') {
    std::size_t c = 0;
    for (std::size_t i = 0; i < l.pos; ++i) c = l.s[i] == '\t' ? c + 4 - c % 4 : c + 1;
    if (l.col > c) return {l.base + l.pos + 1, l.base + l.s.size(), 4 - l.col % 4};
  }
  return {l.base + l.pos, l.base + l.s.size(), 0};
}

bool rest_is_blank(std::string_view s, std::size_t pos) {
  for (std::size_t i = pos; i < s.size(); ++i) {
    if (!is_space_tab(s[i])) return false;
  }
  return true;
}

bool is_thematic_break(std::string_view s, std::size_t pos) {
  const char c = s[pos];
  if (c != '*' && c != '-' && c != '_') return false;
  std::size_t count = 0;
  for (std::size_t i = pos; i < s.size(); ++i) {
    if (s[i] == c) ++count;
    else if (!is_space_tab(s[i])) return false;
  }
  return count >= 3;
}

// The level of a setext underline at pos, or 0.
int setext_level(std::string_view s, std::size_t pos) {
  const char c = s[pos];
  if (c != '=' && c != '-') return 0;
  std::size_t i = pos;
  while (i < s.size() && s[i] == c) ++i;
  if (!rest_is_blank(s, i)) return 0;
  return c == '=' ? 1 : 2;
}

struct ListMarker {
  std::size_t width;  // marker bytes
  bool ordered;
  char ch;  // bullet or delimiter
  std::uint32_t start_number;
};

std::optional<ListMarker> list_marker(std::string_view s, std::size_t pos) {
  const char c = s[pos];
  if (c == '-' || c == '+' || c == '*') {
    if (pos + 1 < s.size() && !is_space_tab(s[pos + 1])) return std::nullopt;
    return ListMarker{1, false, c, 0};
  }
  std::size_t i = pos;
  std::uint32_t number = 0;
  while (i < s.size() && i - pos < 10 && is_ascii_digit(s[i])) {
    number = number * 10 + static_cast<std::uint32_t>(s[i] - '0');
    ++i;
  }
  const std::size_t digits = i - pos;
  if (digits == 0 || digits > 9 || i >= s.size() || (s[i] != '.' && s[i] != ')')) return std::nullopt;
  if (i + 1 < s.size() && !is_space_tab(s[i + 1])) return std::nullopt;
  return ListMarker{digits + 1, true, s[i], number};
}

// Splits a table row into trimmed cell ranges (relative to s).
void split_row(std::string_view s, std::size_t pos, std::vector<Seg>& cells) {
  cells.clear();
  std::size_t b = pos;
  std::size_t e = s.size();
  while (b < e && is_space_tab(s[b])) ++b;
  while (e > b && is_space_tab(s[e - 1])) --e;
  if (b < e && s[b] == '|') ++b;
  // A trailing pipe ends the row unless escaped.
  if (e > b && s[e - 1] == '|') {
    std::size_t backslashes = 0;
    for (std::size_t k = e - 1; k > b && s[k - 1] == '\\'; --k) ++backslashes;
    if (backslashes % 2 == 0) --e;
  }
  std::size_t cell = b;
  std::size_t i = b;
  auto push = [&](std::size_t from, std::size_t to) {
    while (from < to && is_space_tab(s[from])) ++from;
    while (to > from && is_space_tab(s[to - 1])) --to;
    cells.push_back({from, to});
  };
  while (i < e) {
    if (s[i] == '\\' && i + 1 < e) {
      i += 2;
      continue;
    }
    if (s[i] == '|') {
      push(cell, i);
      cell = i + 1;
    }
    ++i;
  }
  push(cell, e);
}

bool is_delimiter_row(std::string_view s, std::size_t pos, std::vector<Seg>& cells) {
  bool pipe = false;
  for (std::size_t i = pos; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '|') pipe = true;
    else if (c != '-' && c != ':' && !is_space_tab(c)) return false;
  }
  split_row(s, pos, cells);
  if (cells.empty()) return false;
  for (const Seg& cell : cells) {
    std::size_t b = cell.start;
    std::size_t e = cell.end;
    if (b < e && s[b] == ':') ++b;
    if (e > b && s[e - 1] == ':') --e;
    if (b == e) return false;
    for (std::size_t i = b; i < e; ++i) {
      if (s[i] != '-') return false;
    }
  }
  return pipe || cells.size() > 1;
}

bool is_alert_line(std::string_view s, std::size_t pos) {
  static constexpr std::string_view kinds[] = {"note", "tip", "important", "warning", "caution"};
  if (s.size() < pos + 4 || s[pos] != '[' || s[pos + 1] != '!') return false;
  const std::size_t close = s.find(']', pos + 2);
  if (close == std::string_view::npos || !rest_is_blank(s, close + 1)) return false;
  const std::string_view name = s.substr(pos + 2, close - pos - 2);
  for (const std::string_view k : kinds) {
    if (k.size() != name.size()) continue;
    bool eq = true;
    for (std::size_t i = 0; i < k.size(); ++i) eq = eq && ascii_lower(name[i]) == k[i];
    if (eq) return true;
  }
  return false;
}

// `[^label]:` at pos; returns the offset after the colon.
std::optional<std::size_t> footnote_def_start(std::string_view s, std::size_t pos) {
  if (s.size() < pos + 5 || s[pos] != '[' || s[pos + 1] != '^') return std::nullopt;
  std::size_t i = pos + 2;
  while (i < s.size() && i - pos < 1002) {
    const char c = s[i];
    if (c == ']') break;
    if (c == '[' || c == ' ' || c == '\t') return std::nullopt;
    if (c == '\\' && i + 1 < s.size()) ++i;
    ++i;
  }
  if (i >= s.size() || s[i] != ']' || i == pos + 2 || i + 1 >= s.size() || s[i + 1] != ':') return std::nullopt;
  return i + 2;
}

}  // namespace

class BlockBuilder::Impl {
 public:
  void reset(std::string_view text, const Options& options, BlockList& out) {
    text_ = text;
    opt_ = &options;
    out_ = &out;
    stack_.clear();
    stack_.push_back({CType::Document});
    depth_ = 0;
    leaf_ = LeafState::None;
    para_.clear();
    para_task_ = -1;
    html_.clear();
  }

  void run() {
    std::size_t pos = 0;
    const std::size_t n = text_.size();
    while (pos < n) {
      std::size_t eol = find_first_of<'\n', '\r'>(text_, pos, n);
      process_line(Line{text_.substr(pos, eol - pos), pos});
      if (eol < n && text_[eol] == '\r' && eol + 1 < n && text_[eol + 1] == '\n') ++eol;
      pos = eol + 1;
    }
    close_leaf();
  }

 private:
  std::string_view text_;
  const Options* opt_ = nullptr;
  BlockList* out_ = nullptr;
  std::vector<Container> stack_;
  std::size_t depth_ = 0;  // quotes, items and footnotes on the stack

  LeafState leaf_ = LeafState::None;
  // Paragraph.
  std::vector<Seg> para_;
  std::vector<Definition> found_;
  std::int8_t para_task_ = -1;
  std::size_t para_task_pos_ = 0;
  // Fenced and indented code, HTML.
  char fence_char_ = 0;
  std::size_t fence_len_ = 0;
  std::size_t fence_indent_ = 0;  // columns before the opening fence
  std::size_t code_start_ = 0;
  std::size_t code_end_ = 0;
  std::size_t code_begin_ = 0;  // the block's first entry in out_->code
  std::size_t code_kept_ = 0;   // entries up to the last line that is not blank
  int html_kind_ = 0;
  std::vector<Seg> html_;
  std::size_t table_cols_ = 0;
  std::vector<Seg> cells_;
  std::string scratch_;

  Container& deepest() { return stack_.back(); }

  void emit_inline_cells(const Line& l, std::size_t from, std::size_t max_cells) {
    split_row(l.s, from, cells_);
    const std::size_t count = std::min(cells_.size(), max_cells);
    for (std::size_t i = 0; i < count; ++i) {
      Leaf leaf{LeafKind::Inline};
      leaf.start = l.base + cells_[i].start;
      leaf.end = l.base + cells_[i].end;
      leaf.seg_begin = out_->segs.size();
      out_->segs.push_back({leaf.start, leaf.end});
      leaf.seg_end = out_->segs.size();
      out_->leaves.push_back(leaf);
    }
  }

  // Joins paragraph lines and removes leading reference definitions;
  // returns false when nothing is left.
  bool strip_ref_defs() {
    if (para_.empty() || text_[para_.front().start] != '[') return !para_.empty();
    scratch_.clear();
    for (const Seg& s : para_) {
      scratch_.append(text_.substr(s.start, s.end - s.start));
      scratch_.push_back('\n');
    }
    found_.clear();
    const std::size_t consumed = parse_ref_defs(scratch_, out_->refs, opt_->extensions, &found_);
    if (consumed == 0) return true;
    for (Definition& d : found_) {
      // Back from the joined lines to the source: each line is followed by
      // one line feed in `scratch_`.
      std::size_t line_at = 0;
      for (const Seg& seg : para_) {
        const std::size_t len = seg.end - seg.start;
        if (d.start <= line_at + len) {
          d.start = seg.start + (d.start - line_at);
          d.end = seg.start + (d.end - line_at);
          out_->definitions.push_back(std::move(d));
          break;
        }
        line_at += len + 1;
      }
    }
    std::size_t acc = 0;
    std::size_t drop = 0;
    while (drop < para_.size() && acc < consumed) {
      acc += para_[drop].end - para_[drop].start + 1;
      ++drop;
    }
    para_.erase(para_.begin(), para_.begin() + static_cast<std::ptrdiff_t>(drop));
    return !para_.empty();
  }

  // Emits `leaf` (a paragraph, or the heading a setext underline makes of
  // one) with the paragraph's lines and task box, and empties the paragraph.
  void emit_paragraph(Leaf leaf) {
    leaf.task = para_task_;
    leaf.task_pos = para_task_pos_;
    leaf.seg_begin = out_->segs.size();
    out_->segs.insert(out_->segs.end(), para_.begin(), para_.end());
    leaf.seg_end = out_->segs.size();
    out_->leaves.push_back(leaf);
    para_.clear();
    para_task_ = -1;
  }

  void close_leaf() {
    switch (leaf_) {
      case LeafState::None: break;
      case LeafState::Paragraph: {
        const bool any = strip_ref_defs();
        if (any || para_task_ >= 0) {
          emit_paragraph(Leaf{LeafKind::Paragraph});
        } else {
          para_.clear();
          para_task_ = -1;
        }
        break;
      }
      case LeafState::Fenced:
      case LeafState::Indented: {
        Leaf leaf{LeafKind::CodeBlock};
        leaf.start = code_start_;
        leaf.end = code_end_;
        // Indented code ends at its last line that is not blank.
        if (leaf_ == LeafState::Indented) out_->code.resize(code_kept_);
        leaf.seg_begin = code_begin_;
        leaf.seg_end = out_->code.size();
        out_->leaves.push_back(leaf);
        break;
      }
      case LeafState::Html: {
        Leaf leaf{LeafKind::Html};
        leaf.level = 1;
        leaf.seg_begin = out_->segs.size();
        out_->segs.insert(out_->segs.end(), html_.begin(), html_.end());
        leaf.seg_end = out_->segs.size();
        out_->leaves.push_back(leaf);
        html_.clear();
        break;
      }
      case LeafState::Table: break;
    }
    leaf_ = LeafState::None;
  }

  void close_containers_from(std::size_t keep) {
    close_leaf();
    while (stack_.size() > keep) {
      if (stack_.back().type != CType::List && stack_.back().type != CType::Document) --depth_;
      stack_.pop_back();
    }
  }

  void add_container(Container c) {
    // A list holds only items.
    if (deepest().type == CType::List && c.type != CType::Item) close_containers_from(stack_.size() - 1);
    deepest().has_child = true;
    if (c.type != CType::List) ++depth_;
    stack_.push_back(c);
  }

  void start_leaf() {
    if (deepest().type == CType::List) close_containers_from(stack_.size() - 1);
    deepest().has_child = true;
  }

  // How far a line continues the open containers, and whether a new block
  // has been opened on it.
  struct LineMatch {
    std::size_t matched = 1;  // containers of the stack the line continues
    bool all_matched = true;
    bool opened = false;      // the unmatched containers are closed and a block was begun
  };

  // One line: the containers it continues, the open leaf taking it whole, new
  // block starts, then its remaining text.
  void process_line(Line l) {
    LineMatch match = match_containers(l);
    if (match.all_matched && continue_leaf(l)) return;
    if (open_new_blocks(l, match)) return;
    add_text(l, match);
  }

  // Which open containers does this line continue? Consumes their markers.
  LineMatch match_containers(Line& l) {
    LineMatch match;
    for (std::size_t i = 1; i < stack_.size(); ++i) {
      Container& c = stack_[i];
      const NonSpace ns = first_nonspace(l);
      const std::size_t indent = ns.col - l.col;
      const bool blank = ns.pos >= l.s.size();
      bool ok = false;
      switch (c.type) {
        case CType::Quote:
          if (indent <= 3 && !blank && l.s[ns.pos] == '>') {
            advance_to(l, ns);
            advance_bytes(l, 1);
            if (l.pos < l.s.size() && is_space_tab(l.s[l.pos])) advance_columns(l, 1);
            ok = true;
          }
          break;
        case CType::List: ok = true; break;
        case CType::Item:
        case CType::Footnote:
          if (indent >= c.indent) {
            advance_columns(l, c.indent);
            ok = true;
          } else if (blank && c.has_child) {
            advance_to(l, ns);
            ok = true;
          }
          break;
        case CType::Document: ok = true; break;
      }
      if (!ok) {
        match.all_matched = false;
        break;
      }
      match.matched = i + 1;
    }
    return match;
  }

  // Starts a code block's entries with its raw info string.
  void start_code(CodeLine info) {
    std::vector<CodeLine>& code = out_->code;
    if (code.capacity() == 0) code.reserve(16);
    code_begin_ = code.size();
    code.push_back(info);
  }

  // Adds a content line of the open code block. A line that follows the last
  // entry in the source with nothing taken off between them extends it, so
  // a block of plain lines is one range; `may_join` is false where the entry
  // must stay apart (blank lines indented code may drop at its end).
  void add_code_line(CodeLine c, bool may_join) {
    std::vector<CodeLine>& code = out_->code;
    if (may_join && c.spaces == 0 && code.size() > code_begin_ + 1) {
      CodeLine& last = code.back();
      if (last.end + 1 == c.start && text_[last.end] == '\n') {
        last.end = c.end;
        return;
      }
    }
    code.push_back(c);
  }

  // Does the open leaf (fenced or indented code, HTML) take the line as it
  // stands? True when it did.
  bool continue_leaf(Line& l) {
    const NonSpace ns0 = first_nonspace(l);
    const bool blank = ns0.pos >= l.s.size();
    if (leaf_ == LeafState::Fenced) {
      const std::size_t indent = ns0.col - l.col;
      if (indent <= 3 && !blank && l.s[ns0.pos] == fence_char_) {
        std::size_t i = ns0.pos;
        while (i < l.s.size() && l.s[i] == fence_char_) ++i;
        if (i - ns0.pos >= fence_len_ && rest_is_blank(l.s, i)) {
          code_end_ = l.base + l.s.size();
          close_leaf();
          return true;
        }
      }
      code_end_ = l.base + l.s.size();
      // Up to the opening fence's indentation is taken off.
      if (fence_indent_ > 0) advance_columns(l, std::min(fence_indent_, ns0.col - l.col));
      add_code_line(code_line(l), true);
      return true;
    }
    if (leaf_ == LeafState::Indented) {
      if (blank) {
        advance_columns(l, std::min<std::size_t>(4, ns0.col - l.col));
        add_code_line(code_line(l), false);
        return true;
      }
      if (ns0.col - l.col >= 4) {
        code_end_ = l.base + l.s.size();
        advance_columns(l, 4);
        add_code_line(code_line(l), out_->code.size() == code_kept_);
        code_kept_ = out_->code.size();
        return true;
      }
    }
    if (leaf_ == LeafState::Html) {
      if (html_kind_ >= 6 && blank) {
        close_leaf();
        return true;
      }
      add_html_line(l, l.pos);
      return true;
    }
    return false;
  }

  // Opens the blocks that start on the line; true when the line is used up.
  bool open_new_blocks(Line& l, LineMatch& match) {
    const bool maybe_lazy = leaf_ == LeafState::Paragraph;
    bool in_paragraph = match.all_matched && match.matched == stack_.size() && leaf_ == LeafState::Paragraph &&
                        first_nonspace(l).pos < l.s.size();
    auto open_prepare = [&]() {
      if (!match.opened) {
        if (!in_paragraph) close_containers_from(match.matched);
        match.opened = true;
      }
    };
    bool line_done = false;
    while (!line_done) {
      const NonSpace ns = first_nonspace(l);
      const std::size_t indent = ns.col - l.col;
      const bool indented = indent >= 4;
      const bool is_blank = ns.pos >= l.s.size();
      if (is_blank) break;
      const char c = l.s[ns.pos];
      const bool room = depth_ < kMaxNesting;
      const bool cont_is_list = deepest().type == CType::List && !in_paragraph;
      if (!indented && c == '>' && room) {
        open_prepare();
        if (in_paragraph) close_containers_from(stack_.size());
        in_paragraph = false;
        advance_to(l, ns);
        advance_bytes(l, 1);
        if (l.pos < l.s.size() && is_space_tab(l.s[l.pos])) advance_columns(l, 1);
        add_container({CType::Quote});
        match.matched = stack_.size();
        continue;
      }
      if (!indented && c == '#') {
        std::size_t i = ns.pos;
        while (i < l.s.size() && l.s[i] == '#') ++i;
        const std::size_t level = i - ns.pos;
        if (level <= 6 && (i == l.s.size() || is_space_tab(l.s[i]))) {
          open_prepare();
          if (in_paragraph) close_leaf();
          start_leaf();
          emit_atx(l, ns.pos, i, static_cast<std::uint8_t>(level));
          return true;
        }
      }
      if (!indented && (c == '`' || c == '~')) {
        std::size_t i = ns.pos;
        while (i < l.s.size() && l.s[i] == c) ++i;
        const std::size_t len = i - ns.pos;
        if (len >= 3 && (c == '~' || l.s.find('`', i) == std::string_view::npos)) {
          open_prepare();
          if (in_paragraph) close_leaf();
          start_leaf();
          leaf_ = LeafState::Fenced;
          fence_char_ = c;
          fence_len_ = len;
          fence_indent_ = indent;
          code_start_ = l.base + ns.pos;
          code_end_ = l.base + l.s.size();
          std::size_t b = i;
          while (b < l.s.size() && is_space_tab(l.s[b])) ++b;
          std::size_t e = l.s.size();
          while (e > b && is_space_tab(l.s[e - 1])) --e;
          start_code({l.base + b, l.base + e});
          return true;
        }
      }
      if (!indented && c == '<') {
        const int kind = html_block_start(l.s.substr(ns.pos), in_paragraph || maybe_lazy);
        if (kind != 0) {
          open_prepare();
          if (in_paragraph) close_leaf();
          start_leaf();
          leaf_ = LeafState::Html;
          html_kind_ = kind;
          add_html_line(l, ns.pos);
          return true;
        }
      }
      if (!indented && in_paragraph && (c == '=' || c == '-')) {
        const int level = setext_level(l.s, ns.pos);
        if (level != 0) {
          if (strip_ref_defs()) {
            Leaf leaf{LeafKind::Heading};
            leaf.level = static_cast<std::uint8_t>(level);
            leaf.start = para_.front().start;
            leaf.end = l.base + l.s.size();
            emit_paragraph(leaf);
            leaf_ = LeafState::None;
            return true;
          }
          // Only definitions: the paragraph is gone and the line is read afresh.
          para_task_ = -1;
          leaf_ = LeafState::None;
          in_paragraph = false;
          match.opened = true;
          continue;
        }
      }
      if (!indented && (c == '*' || c == '-' || c == '_') && is_thematic_break(l.s, ns.pos)) {
        open_prepare();
        if (in_paragraph) close_leaf();
        start_leaf();
        return true;
      }
      if (opt_->extensions && !indented && in_paragraph && para_.size() >= 1 && (c == '|' || c == '-' || c == ':') &&
          is_delimiter_row(l.s, ns.pos, cells_)) {
        const std::size_t delim_cells = cells_.size();
        const Seg header = para_.back();
        const std::string_view header_text = text_.substr(header.start, header.end - header.start);
        split_row(header_text, 0, cells_);
        if (cells_.size() == delim_cells) {
          para_.pop_back();
          if (!para_.empty()) close_leaf();
          para_.clear();
          para_task_ = -1;
          leaf_ = LeafState::None;
          Line hl{header_text, header.start};
          emit_inline_cells(hl, 0, delim_cells);
          leaf_ = LeafState::Table;
          table_cols_ = delim_cells;
          return true;
        }
      }
      if (opt_->extensions && !indented && c == '[' && room) {
        if (const auto after = footnote_def_start(l.s, ns.pos)) {
          open_prepare();
          if (in_paragraph) close_containers_from(stack_.size());
          in_paragraph = false;
          advance_to(l, ns);
          advance_bytes(l, *after - ns.pos);
          add_container({CType::Footnote, 4});
          match.matched = stack_.size();
          continue;
        }
      }
      if ((!indented || cont_is_list) && room) {
        if (const auto m = list_marker(l.s, ns.pos)) {
          const std::size_t after = ns.pos + m->width;
          const bool rest_blank = rest_is_blank(l.s, after);
          const bool may_interrupt = !in_paragraph || (!rest_blank && (!m->ordered || m->start_number == 1));
          if (may_interrupt) {
            open_prepare();
            if (in_paragraph) close_containers_from(stack_.size());
            in_paragraph = false;
            advance_to(l, ns);
            advance_bytes(l, m->width);
            // Spaces after the marker: one to four belong to the marker.
            const NonSpace after_ns = first_nonspace(l);
            const std::size_t spaces = after_ns.col - l.col;
            std::size_t padding;
            if (rest_blank || spaces >= 5 || spaces < 1) {
              padding = m->width + 1;
              if (!rest_blank) advance_columns(l, 1);
            } else {
              padding = m->width + spaces;
              advance_columns(l, spaces);
            }
            // A different marker begins a new list.
            const bool same_list = deepest().type == CType::List && deepest().ordered == m->ordered &&
                                   deepest().list_char == m->ch;
            if (!same_list) {
              if (deepest().type == CType::List) close_containers_from(stack_.size() - 1);
              add_container({CType::List, 0, false, m->ch, m->ordered});
            }
            add_container({CType::Item, indent + padding});
            match.matched = stack_.size();
            continue;
          }
        }
      }
      if (indented && !maybe_lazy) {
        open_prepare();
        start_leaf();
        advance_columns(l, 4);
        leaf_ = LeafState::Indented;
        code_start_ = l.base + l.pos;
        code_end_ = l.base + l.s.size();
        start_code({0, 0});
        add_code_line(code_line(l), false);
        code_kept_ = out_->code.size();
        return true;
      }
      line_done = true;
    }
    return false;
  }

  // The rest of the line is text: a lazy or plain paragraph line, a table
  // row, or a new paragraph.
  void add_text(const Line& l, const LineMatch& match) {
    const NonSpace ns = first_nonspace(l);
    const bool rest_blank = ns.pos >= l.s.size();
    if (!match.opened && !match.all_matched && leaf_ == LeafState::Paragraph && !rest_blank) {
      para_.push_back({l.base + ns.pos, l.base + l.s.size()});  // lazy continuation
      return;
    }
    if (!match.opened) {
      if (match.matched < stack_.size() || !(leaf_ == LeafState::Paragraph || leaf_ == LeafState::Indented ||
                                       leaf_ == LeafState::Table)) {
        close_containers_from(match.matched);
      }
    }
    if (leaf_ == LeafState::Indented) close_leaf();
    if (rest_blank) {
      if (leaf_ == LeafState::Paragraph || leaf_ == LeafState::Table) close_leaf();
      return;
    }
    if (leaf_ == LeafState::Table) {
      emit_inline_cells(l, ns.pos, table_cols_);
      return;
    }
    if (leaf_ == LeafState::Paragraph) {
      para_.push_back({l.base + ns.pos, l.base + l.s.size()});
      return;
    }
    close_leaf();
    // A new paragraph; in a fresh list item or quote it may carry a task box
    // or an alert tag.
    const bool first_in_container = !deepest().has_child;
    const CType holder = deepest().type;
    start_leaf();
    std::size_t content = ns.pos;
    if (opt_->extensions && first_in_container && holder == CType::Quote && is_alert_line(l.s, ns.pos)) {
      return;
    }
    std::int8_t task = -1;
    if (opt_->extensions && first_in_container && holder == CType::Item && l.s.size() >= content + 4 &&
        l.s[content] == '[' && l.s[content + 2] == ']' &&
        (l.s[content + 1] == ' ' || l.s[content + 1] == 'x' || l.s[content + 1] == 'X') &&
        is_space_tab(l.s[content + 3])) {
      task = l.s[content + 1] == ' ' ? 0 : 1;
      para_task_pos_ = l.base + content;
      content += 4;
      while (content < l.s.size() && is_space_tab(l.s[content])) ++content;
    }
    leaf_ = LeafState::Paragraph;
    para_task_ = task;
    para_.push_back({l.base + content, l.base + l.s.size()});
  }

  void add_html_line(const Line& l, std::size_t from) {
    const std::string_view rest = l.s.substr(from);
    if (!rest.empty()) html_.push_back({l.base + from, l.base + l.s.size()});
    if (html_kind_ <= 5 && html_block_ends(rest, html_kind_)) close_leaf();
  }

  void emit_atx(const Line& l, std::size_t hash, std::size_t after, std::uint8_t level) {
    std::size_t b = after;
    while (b < l.s.size() && is_space_tab(l.s[b])) ++b;
    std::size_t e = l.s.size();
    while (e > b && is_space_tab(l.s[e - 1])) --e;
    // Closing sequence: hashes preceded by white space (or the whole content).
    std::size_t h = e;
    while (h > b && l.s[h - 1] == '#') --h;
    if (h < e && (h == b || is_space_tab(l.s[h - 1]))) {
      e = h;
      while (e > b && is_space_tab(l.s[e - 1])) --e;
    }
    Leaf leaf{LeafKind::Heading};
    leaf.level = level;
    leaf.start = l.base + hash;
    leaf.end = l.base + l.s.size();
    leaf.seg_begin = out_->segs.size();
    out_->segs.push_back({l.base + b, l.base + e});
    leaf.seg_end = out_->segs.size();
    out_->leaves.push_back(leaf);
  }
};

std::size_t parse_ref_defs(std::string_view s, std::unordered_map<std::string, RefDef>& refs, bool footnotes,
                           std::vector<Definition>* found) {
  std::size_t pos = 0;
  std::size_t consumed = 0;
  std::string dest;
  while (pos < s.size() && s[pos] == '[') {
    if (footnotes && pos + 1 < s.size() && s[pos + 1] == '^') break;
    const auto label_end = scan_link_label(s, pos);
    if (!label_end || *label_end >= s.size() || s[*label_end] != ':') break;
    std::size_t i = skip_spaces_one_newline(s, *label_end + 1);
    const auto d = scan_link_dest(s, i);
    if (!d) break;
    if (d->raw.empty() && (i >= s.size() || s[i] != '<')) break;
    i = d->end;
    // Optional title, separated by white space.
    const std::size_t after_dest = i;
    std::size_t j = skip_spaces_one_newline(s, i);
    std::size_t end = SIZE_MAX;
    std::string_view raw_title;
    if (j > after_dest) {
      if (const auto t = scan_link_title(s, j)) {
        std::size_t k = *t;
        while (k < s.size() && is_space_tab(s[k])) ++k;
        if (k >= s.size() || s[k] == '\n') {
          end = k;
          raw_title = s.substr(j + 1, *t - j - 2);
        }
      }
    }
    if (end == SIZE_MAX) {
      // Without a title the destination must end its line.
      std::size_t k = after_dest;
      while (k < s.size() && is_space_tab(s[k])) ++k;
      if (k < s.size() && s[k] != '\n') break;
      end = k;
    }
    const std::string key = normalize_label(s.substr(pos + 1, *label_end - pos - 2));
    dest.clear();
    append_unescaped(dest, d->raw);
    if (found) {
      const auto raw_start = static_cast<std::size_t>(d->raw.data() - s.data());
      found->push_back({raw_start, raw_start + d->raw.size(), dest});
    }
    if (!refs.contains(key)) {
      std::string title;
      append_unescaped(title, raw_title);
      refs.emplace(key, RefDef{dest, std::move(title)});
    }
    pos = end < s.size() ? end + 1 : end;
    consumed = pos;
  }
  return consumed;
}

BlockBuilder::BlockBuilder() : impl_(std::make_unique<Impl>()) {}
BlockBuilder::~BlockBuilder() = default;

void BlockBuilder::build(std::string_view text, const Options& options, BlockList& out) {
  out.leaves.clear();
  out.segs.clear();
  out.code.clear();
  out.refs.clear();
  out.definitions.clear();
  out.leaves.reserve(text.size() / 128 + 4);
  out.segs.reserve(text.size() / 96 + 4);
  impl_->reset(text, options, out);
  impl_->run();
}

}  // namespace markdown::cm
