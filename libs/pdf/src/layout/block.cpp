/*
 * Lays out scanned Markdown as a flat run of slots: text lines, table rows, rules and images, with
 * their heights, gaps and panels. walk sends each block to its own method, most text goes through
 * inlines::runs and wrapping, and push stores the slots while adding up their height. When that
 * height passes the page limit, push only sets over_pages_, and walk turns the flag into an error.
 * Embedded notes are scanned and walked by the same Builder, so they share its slots, counters and
 * limits. Footnotes are set aside during a walk and laid out at its end.
 */
#include "layout/block.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "layout/table.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace pdf::layout::block {

namespace {

using markdown::ItemKind;

constexpr float kHeadingFactor[] = {1.8f, 1.5f, 1.3f, 1.15f, 1.05f, 1.0f};
constexpr std::size_t kMaxTableRows = 20000;
// Further cells of a table row are dropped by split_cells.
constexpr std::size_t kMaxCells = 24;
constexpr std::size_t kMaxPropertyRows = 200;
// embed compares with "greater than", so depths 0, 1 and 2 may still open a target, while depth 3
// gives a placeholder.
constexpr std::uint32_t kMaxEmbedDepth = 2;

// Stays at the maximum instead of wrapping to 0, where new numbers would repeat those of the
// earliest blocks or groups.
std::uint32_t sat_inc(std::uint32_t v) { return v == UINT32_MAX ? v : v + 1; }

// Line feeds, and a carriage return before one, become spaces; offsets stay.
std::string flatten(std::string_view s) {
  std::string out(s);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\n') {
      out[i] = ' ';
      if (i > 0 && out[i - 1] == '\r') out[i - 1] = ' ';
    }
  }
  return out;
}

Style base_style(float size) {
  Style s;
  s.size = size;
  return s;
}

// Code 0 is left for panels that are not callouts. The other codes follow the numeric order of the
// Name enum, so reordering it changes them.
std::uint64_t callout_code(const markdown::scanning::callouts::CalloutKind& k) {
  using N = markdown::scanning::callouts::CalloutKind::Name;
  if (k.name == N::Unknown) return 14;
  return std::uint64_t(k.name) + 1;
}

// "a/b.png" gives "b.png", and a target without a slash is returned whole.
std::string_view last_component(std::string_view target) {
  auto slash = target.rfind('/');
  return slash == std::string_view::npos ? target : target.substr(slash + 1);
}

}  // namespace

// Returns a view into `text`, which must outlive it. A reversed range, one past the end, or one
// that would cut a UTF-8 character gives an empty view, so callers go on with no text instead of
// failing.
std::string_view range_text(std::string_view text, std::size_t start, std::size_t end) {
  if (start > end || end > text.size()) return {};
  if (!text::is_char_boundary(text, start) || !text::is_char_boundary(text, end)) return {};
  return text.substr(start, end - start);
}

Builder::Builder(fonts::FaceSet faces, opts::AssetSource& assets, float width, float base_size, float page_height)
    : faces_(std::move(faces)), assets_(assets), width_(width), base_(base_size), page_height_(page_height) {}

// Slots that carry the same number belong to one table, quote, code block or placeholder.
std::uint32_t Builder::next_group() {
  std::uint32_t g = groups_;
  groups_ = sat_inc(groups_);
  return g;
}

void Builder::push(Slot slot) {
  // A slot taller than a page counts as one page: at a page height of 800, a slot of 2000 adds
  // 800.
  flow_ += std::min(double(slot.space()), double(page_height_));
  // The slot is stored even when the limit is passed. Callers that add many slots may test the
  // flag to stop early, and walk reports it.
  if (flow_ > double(kMaxPages) * page_height_) over_pages_ = true;
  slots_.push_back(std::move(slot));
}

// Needs doc.items sorted by start, since the first match is found by binary search. Items are
// chosen by where they start, so one that began before `start` is left out and one may end past
// `end`. Offsets are made relative: with start 100, an item at 112 to 120 becomes 12 to 20. The
// kind pointers refer into `doc`, which must outlive the zones.
std::vector<Zone> Builder::zones(const markdown::Document& doc, std::size_t start, std::size_t end) const {
  std::vector<Zone> out;
  auto it = std::lower_bound(doc.items.begin(), doc.items.end(), start,
                             [](const markdown::Item& i, std::size_t v) { return i.start < v; });
  for (; it != doc.items.end() && it->start < end; ++it) out.push_back({it->start - start, it->end - start, &it->kind});
  return out;
}

void Builder::add_wrapped(Run run) {
  if (run.pieces.empty()) return;
  // The size has to be read before the pieces are moved into wrap. It sets the height of every
  // line of the run.
  float size = run.pieces.front().style.size;
  // The floor of 16 keeps the wrap width positive when the indent takes up the whole text width.
  auto lines = wrap::wrap(std::move(run.pieces), faces_, std::max(width_ - run.x, 16.0f));
  float height = size * run.line_factor;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Line l;
    l.pieces = std::move(lines[i]);
    l.panel = run.panel;
    l.x = run.x;
    l.centred = run.centred;
    // Only the first line carries the gap, so the wrapped lines of a run stay together.
    l.gap_before = i == 0 ? run.gap_before : 0;
    l.height = height;
    push(Slot{std::move(l), blocks_, run.keep_with_next});
  }
}

std::expected<void, error::Error> Builder::walk(const scan::Scan& s) {
  const auto& doc = s.doc;
  // Marks where this walk's footnotes begin. A nested walk appends to the same list, and this
  // index keeps it from laying out the notes of the document around it.
  const std::size_t first_footnote = footnotes_.size();
  for (const auto& block : s.blocks) {
    if (over_pages_) break;
    blocks_ = sat_inc(blocks_);
    std::expected<void, error::Error> r{};
    std::visit(
        [&](const auto& b) {
          using T = std::decay_t<decltype(b)>;
          if constexpr (std::is_same_v<T, scan::Properties>) {
            properties(doc);
          } else if constexpr (std::is_same_v<T, scan::Heading>) {
            heading(doc, b);
          } else if constexpr (std::is_same_v<T, scan::Paragraph>) {
            // Of the block kinds, only a paragraph can fail directly, because it may turn out to
            // be an embed that runs a nested walk or adds an image.
            r = paragraph(doc, b.start, b.end);
          } else if constexpr (std::is_same_v<T, scan::Fence>) {
            add_code(doc.text, b.start, b.end, false);
          } else if constexpr (std::is_same_v<T, scan::IndentedCode>) {
            add_code(doc.text, b.start, b.end, true);
          } else if constexpr (std::is_same_v<T, scan::List>) {
            list(doc, b);
          } else if constexpr (std::is_same_v<T, scan::Table>) {
            table(doc, b);
          } else if constexpr (std::is_same_v<T, scan::Quote>) {
            quote(doc, b);
          } else if constexpr (std::is_same_v<T, scan::Rule>) {
            push(Slot{Rule{}, blocks_, false});
          } else if constexpr (std::is_same_v<T, scan::FootnoteDef>) {
            // Only the label and offsets are kept, and the offsets are valid only for this
            // document's text.
            footnotes_.push_back({b.label, b.start, b.end});
          }
        },
        block);
    if (!r) return r;
  }
  if (!over_pages_ && footnotes_.size() > first_footnote) footnote_section(doc, first_footnote);
  // Tested after the footnotes as well, since their lines can pass the limit too.
  if (over_pages_) {
    return std::unexpected(error::Error::too_large(fmt::format("the note needs more than {} pages", kMaxPages)));
  }
  return {};
}

void Builder::heading(const markdown::Document& doc, const scan::Heading& h) {
  // The clamp keeps the index within the six factors. With a base size of 10, level 2 gives 15.
  float size = base_ * kHeadingFactor[std::clamp<int>(h.level, 1, 6) - 1];
  // Leading whitespace comes before the hashes on an indented heading line.
  std::string_view t = text::trim(range_text(doc.text, h.start, h.end));
  std::size_t hashes = 0;
  while (hashes < t.size() && t[hashes] == '#') ++hashes;
  Run run;
  Piece p{std::string(text::trim(t.substr(hashes))), base_style(size), 0};
  p.style.role = FontRole::Bold;
  run.pieces.push_back(std::move(p));
  run.gap_before = 0.4f * size;
  // Asks for the heading to stay with the slot after it.
  run.keep_with_next = true;
  add_wrapped(std::move(run));
}

// A paragraph made up of nothing but one embed or one Markdown image is handed to embed; anything
// else is wrapped as text. flatten keeps the byte count, so the zones taken from the document
// still fit the flattened copy.
std::expected<void, error::Error> Builder::paragraph(const markdown::Document& doc, std::size_t start, std::size_t end) {
  std::string text = flatten(range_text(doc.text, start, end));
  auto items = zones(doc, start, end);
  std::string_view trimmed = text::trim(text);
  for (const auto& z : items) {
    if (z.kind->type() != ItemKind::Type::Embed || z.end > text.size() || z.start > z.end) continue;
    // Both sides are trimmed, so spaces around the embed do not matter, but any other text keeps
    // it inline.
    if (text::trim(std::string_view(text).substr(z.start, z.end - z.start)) == trimmed) {
      return embed(z.kind->get_if<ItemKind::Embed>()->target);
    }
  }
  if (trimmed.starts_with("![") && trimmed.ends_with(")")) {
    std::size_t open = trimmed.find("](");
    if (open != std::string_view::npos && open + 2 <= trimmed.size() - 1) {
      // Takes what lies between the first "](" and the final ")". In "![a](b.png)", open is 3 and
      // the size is 11, so 5 bytes from 5 give "b.png". An empty target falls through to plain
      // text.
      std::string_view target = text::trim(trimmed.substr(open + 2, trimmed.size() - 1 - (open + 2)));
      if (!target.empty()) return embed(target);
    }
  }
  Run run;
  run.pieces = inlines::runs(text, items, base_style(base_));
  run.gap_before = 0.35f * base_;
  add_wrapped(std::move(run));
  return {};
}

void Builder::list(const markdown::Document& doc, const scan::List& l) {
  for (std::size_t n = 0; n < l.items.size(); ++n) {
    const auto& item = l.items[n];
    float indent = item.depth >= 256 ? 0 : float(item.depth) * 16;
    std::string text = flatten(range_text(doc.text, item.text_start, item.end));
    auto pieces = inlines::runs(text, zones(doc, item.text_start, item.end), base_style(base_));
    std::vector<Piece> marker;
    // Task items reserve a fixed 16 for the checkbox, while other items reserve the measured width
    // of their marker.
    float marker_width = 16;
    if (item.task == scan::Task::None) {
      marker = list::marker_pieces(item.number, base_);
      marker_width = 0;
      for (const auto& m : marker) marker_width += wrap::text_width(m.text, m.style.role, faces_, m.style.size);
    }
    // x is where the item's text begins, on the first line and on wrapped lines alike. At depth 1
    // with a marker 12 wide, x is 28, and a text width of 400 leaves 372 for wrapping.
    float x = indent + marker_width;
    auto lines = wrap::wrap(std::move(pieces), faces_, std::max(width_ - x, 16.0f));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      Line line;
      if (lines[i].empty()) {
        line.height = 1.5f * base_;
      } else {
        const Style& s = lines[i].front().style;
        line.height = s.size * (s.role == FontRole::Mono ? 1.45f : 1.5f);
      }
      line.x = x;
      if (i == 0) {
        // The marker joins the line after wrapping. Its width is already taken off through x, so
        // wrapping it with the text would count it twice.
        line.pieces = marker;
        for (auto& p : lines[i]) line.pieces.push_back(std::move(p));
        line.gap_before = (n == 0 ? 0.15f : 0.05f) * base_;
        // 0 is an empty box, 1 a ticked one and 2 no box.
        line.checkbox = item.task == scan::Task::Unchecked ? 0 : item.task == scan::Task::Checked ? 1 : 2;
      } else {
        line.pieces = std::move(lines[i]);
      }
      push(Slot{std::move(line), blocks_, false});
    }
  }
}

namespace {

// Cuts one table line at its unescaped pipes and trims each cell. "| a | b \\| c |" loses its
// outer pipes and gives "a" and "b | c". The outer pipes are removed only as a pair.
std::vector<std::string> split_cells(std::string_view line) {
  std::string_view t = text::trim(line);
  if (t.size() > 1 && t.front() == '|' && t.back() == '|') t = t.substr(1, t.size() - 2);
  std::vector<std::string> cells;
  std::string cur;
  for (std::size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c == '\\') {
      if (i + 1 == t.size()) break;
      if (t[i + 1] == '|') {
        cur.push_back('|');
        ++i;
        continue;
      }
      // A backslash before any other character stays in the cell, so inline escapes are still
      // there for later.
      cur.push_back(c);
      continue;
    }
    if (c == '|') {
      cells.emplace_back(text::trim(cur));
      cur.clear();
      continue;
    }
    cur.push_back(c);
  }
  cells.emplace_back(text::trim(cur));
  if (cells.size() > kMaxCells) cells.resize(kMaxCells);
  return cells;
}

// Accepts a row such as "|:--|--:|". An empty string would pass as well, so the caller rules out
// blank lines first.
bool is_delimiter_row(std::string_view t) {
  for (char c : t) {
    if (c != '|' && c != ':' && c != '-' && c != ' ' && c != '\t') return false;
  }
  return true;
}

}  // namespace

void Builder::table(const markdown::Document& doc, const scan::Table& t) {
  std::string_view text = range_text(doc.text, t.start, t.end);
  std::vector<table::Row> rows;
  std::size_t pos = 0;
  // The limit counts stored rows, header included. Blank lines and the delimiter row do not count.
  while (pos <= text.size() && rows.size() < kMaxTableRows) {
    std::size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) lf = text.size();
    std::string_view line = text.substr(pos, lf - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = lf + 1;
    std::string_view trimmed = text::trim(line);
    if (!trimmed.empty()) {
      // Tested only while the first row alone is stored, so a row of dashes further down the table
      // remains data.
      if (rows.size() == 1 && is_delimiter_row(trimmed)) {
        // the delimiter row
      } else {
        table::Row row;
        row.cells = split_cells(line);
        row.style = base_style(base_);
        if (rows.empty() && t.has_header) row.style.role = FontRole::Bold;
        rows.push_back(std::move(row));
      }
    }
    if (lf == text.size()) break;
  }
  std::size_t columns = 1;
  // Rows may differ in length; the longest sets the column count, and the start value of 1 covers
  // a table with no rows.
  for (const auto& r : rows) columns = std::max(columns, r.cells.size());
  auto widths = table::column_widths(*this, rows, columns, width_);
  std::uint32_t group = next_group();
  for (const auto& r : rows) {
    // append_row gets one style per cell, so the list is sized from this row rather than from the
    // column count.
    std::vector<Style> styles(r.cells.size(), r.style);
    table::append_row(*this, r.cells, widths, styles, group);
  }
}

void Builder::properties(const markdown::Document& doc) {
  if (!doc.frontmatter || doc.frontmatter->entries.empty()) return;
  const auto& entries = doc.frontmatter->entries;
  std::vector<table::Row> rows;
  for (std::size_t i = 0; i < entries.size() && i < kMaxPropertyRows; ++i) {
    rows.push_back({{entries[i].first, properties::value_text(entries[i].second, 8)}, base_style(base_)});
  }
  auto widths = table::column_widths(*this, rows, 2, width_);
  std::uint32_t group = next_group();
  Style key = base_style(base_);
  key.muted = true;
  for (const auto& r : rows) table::append_row(*this, r.cells, widths, {key, base_style(base_)}, group);
  if (entries.size() > kMaxPropertyRows) {
    Run run;
    // With 230 entries, 200 rows are shown and this line reads "30 more" after the ellipsis.
    run.pieces.push_back(Piece{fmt::format("\u2026 {} more", entries.size() - kMaxPropertyRows), base_style(base_), 0});
    run.gap_before = 0.2f * base_;
    add_wrapped(std::move(run));
  }
}

// Lays out a quote or callout as one wrapped run, with a title line first for a callout. The title
// and the body share a group and a code, which marks them as one panel.
void Builder::quote(const markdown::Document& doc, const scan::Quote& q) {
  std::uint32_t group = next_group();
  std::uint64_t code = q.callout ? callout_code(q.callout->first) : 0;
  PanelStyle style = q.callout ? PanelStyle::Callout : PanelStyle::Quote;
  if (q.callout) {
    std::string label = text::to_lower(q.callout->first.display());
    if (!q.callout->second.empty()) label += ": " + q.callout->second;
    Line title;
    Piece p{std::move(label), base_style(base_), 0};
    p.style.role = FontRole::Bold;
    title.pieces.push_back(std::move(p));
    title.x = 8;
    title.gap_before = 0.3f * base_;
    title.height = 1.5f * base_;
    title.panel = Panel{code, group, PanelStyle::Callout, false};
    // Kept with the next slot so that the title is not parted from its body.
    push(Slot{std::move(title), blocks_, true});
  }
  std::string_view text = range_text(doc.text, q.start, q.end);
  std::string body;
  std::vector<Zone> items;
  std::size_t pos = 0;
  bool first = true;
  while (pos <= text.size()) {
    std::size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) lf = text.size();
    std::size_t line_start = pos, line_end = lf;
    pos = lf + 1;
    // The first source line of a callout holds its marker and title, which the title slot already
    // shows.
    bool drop = first && q.callout;
    first = false;
    if (!drop) {
      std::string_view line = text.substr(line_start, line_end - line_start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      std::size_t kept = 0;  // offset of the kept part within the line
      std::string_view rest = line;
      // Removes up to three levels of quote marks, each with the space after it. For ">> a" the
      // first pass skips 1 byte and the second 2, so kept is 3 and "a" remains.
      for (int m = 0; m < 3; ++m) {
        std::string_view t = text::trim_start(rest);
        if (!t.starts_with('>')) break;
        std::size_t skip = (rest.size() - t.size()) + 1;
        if (skip < rest.size() && rest[skip] == ' ') ++skip;
        kept += skip;
        rest = rest.substr(skip);
      }
      if (!body.empty()) body.push_back(' ');
      // Where this line starts in `body`, after the joining space, so it must be taken before the
      // append.
      std::size_t at = body.size();
      body.append(rest);
      // The body no longer matches the document byte for byte, so items are clipped to the kept
      // part and shifted. With the quote at 100 and the line "> see [[x]]", abs_start is 102, and
      // the item at 106 to 111 becomes 4 to 9 in the body.
      std::size_t abs_start = q.start + line_start + kept, abs_end = abs_start + rest.size();
      for (const auto& z : zones(doc, q.start + line_start, q.start + line_end)) {
        std::size_t zs = z.start + q.start + line_start, ze = z.end + q.start + line_start;
        std::size_t s = std::max(zs, abs_start), e = std::min(ze, abs_end);
        // Nothing of the item is left once the quote marks are gone.
        if (e <= s) continue;
        items.push_back({s - abs_start + at, e - abs_start + at, z.kind});
      }
    }
    if (lf == text.size()) break;
  }
  Run run;
  run.pieces = inlines::runs(body, items, base_style(base_));
  run.x = 8;
  run.gap_before = q.callout ? 0 : 0.15f * base_;
  run.panel = Panel{code, group, style, false};
  add_wrapped(std::move(run));
}

// Lays out the footnotes collected since `first`, numbered from 1 in order of definition and not
// by label.
void Builder::footnote_section(const markdown::Document& doc, std::size_t first) {
  std::vector<Footnote> mine(footnotes_.begin() + std::ptrdiff_t(first), footnotes_.end());
  // Taking them off the shared list keeps an outer walk from laying them out again with offsets
  // into the wrong text.
  footnotes_.resize(first);
  const float size = 0.9f * base_;
  Line heading;
  Piece h{"Footnotes", base_style(size), 0};
  h.style.role = FontRole::Bold;
  heading.pieces.push_back(std::move(h));
  heading.gap_before = 0.9f * base_;
  heading.height = 1.5f * size;
  push(Slot{std::move(heading), blocks_, true});
  for (std::size_t i = 0; i < mine.size(); ++i) {
    std::size_t start = mine[i].start, end = mine[i].end;
    std::string_view t = range_text(doc.text, start, end);
    // Skips the label by moving `start` itself, so the text and its zones are cut at the same
    // place. In "[^1]: Note" the match is at 3, so start moves on by 5.
    if (auto at = t.find("]:"); at != std::string_view::npos) start += at + 2;
    std::string text = flatten(range_text(doc.text, start, end));
    Run run;
    Piece number{fmt::format("{}.", i + 1), base_style(size), 6};
    run.pieces.push_back(std::move(number));
    for (auto& p : inlines::runs(text, zones(doc, start, end), base_style(size))) run.pieces.push_back(std::move(p));
    run.x = 8;
    run.gap_before = 0.12f * base_;
    add_wrapped(std::move(run));
  }
}

// Splits the range into rows without line ends. For fenced code, the lines that begin with three
// backticks or tildes are left out.
std::vector<std::string> code_rows(std::string_view text, std::size_t start, std::size_t end, bool indented) {
  std::string_view t = range_text(text, start, end);
  std::vector<std::string> rows;
  std::size_t pos = 0;
  while (pos <= t.size()) {
    std::size_t lf = t.find('\n', pos);
    if (lf == std::string_view::npos) lf = t.size();
    std::string_view line = t.substr(pos, lf - pos);
    pos = lf + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!indented) {
      std::string_view trimmed = text::trim(line);
      if (!(trimmed.size() >= 3 && (trimmed.starts_with("```") || trimmed.starts_with("~~~")))) {
        rows.emplace_back(text::trim_end(line));
      }
    } else {
      while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
      rows.emplace_back(line);
    }
    if (lf == t.size()) break;
  }
  // The loop runs once even for an empty range and would leave one blank row; clearing it lets
  // add_code treat the block as empty.
  if (t.empty()) rows.clear();
  return rows;
}

namespace {

// Tabs become spaces up to the next multiple of four columns.
std::string expand_tabs(std::string_view line) {
  if (line.find('\t') == std::string_view::npos) return std::string(line);
  std::string out;
  std::size_t col = 0;
  for (std::size_t i = 0; i < line.size();) {
    auto d = text::decode_at(line, i);
    // A decoded length of 0 counts as one byte, so the loop still moves forward.
    std::size_t len = d.len ? d.len : 1;
    if (d.cp == U'\t') {
      // A tab writes at least one space: after "ab" it adds two to reach column 4, and at column 4
      // it adds four.
      do {
        out.push_back(' ');
        ++col;
      } while (col % 4 != 0);
    } else {
      out.append(line.substr(i, len));
      ++col;
    }
    i += len;
  }
  return out;
}

}  // namespace

// Long rows are broken between characters, not words, so the code keeps its spacing. The rows of a
// block share one panel and group.
void Builder::add_code(std::string_view text, std::size_t start, std::size_t end, bool indented) {
  const Panel panel{0, next_group(), PanelStyle::Code, false};
  auto lines = code_rows(text, start, end, indented);
  auto emit = [&](std::string row, bool first) {
    Line l;
    Piece p{std::move(row), base_style(base_), 0};
    p.style.role = FontRole::Mono;
    l.pieces.push_back(std::move(p));
    l.x = 6;
    l.gap_before = first ? 0.3f * base_ : 0;
    l.height = 1.45f * base_;
    l.panel = panel;
    push(Slot{std::move(l), blocks_, false});
  };
  // An empty block still gets one blank row, so its panel appears.
  if (lines.empty()) {
    emit(std::string{}, true);
    return;
  }
  const float limit = std::max(width_ - 12, 16.0f);
  bool first = true;
  for (const auto& raw : lines) {
    std::string line = expand_tabs(raw);
    std::size_t row_start = 0;
    float w = 0;
    bool any = false;
    for (std::size_t i = 0; i < line.size();) {
      auto d = text::decode_at(line, i);
      std::size_t len = d.len ? d.len : 1;
      // The role and size must match those used in emit, or rows would be cut at the wrong width.
      float cw = faces_.char_width(FontRole::Mono, d.cp, base_);
      // With a limit of 100 and characters 6 wide, 16 fit at 96 and the 17th starts a new row.
      // `any` puts at least one character in a row even when it is wider than the limit.
      if (w + cw > limit && any) {
        emit(line.substr(row_start, i - row_start), first);
        first = false;
        row_start = i;
        w = 0;
      }
      w += cw;
      any = true;
      i += len;
    }
    emit(line.substr(row_start), first);
    first = false;
    // A single long block could pass the page limit many times over, so the flag is also tested
    // after each source line.
    if (over_pages_) return;
  }
}

// Stands in for an embed that cannot be shown, using only the last part of its path as the text.
void Builder::add_placeholder(std::string_view target) {
  Line l;
  l.pieces.push_back(Piece{std::string(last_component(target)), base_style(base_), 0});
  l.x = 8;
  l.gap_before = 0.3f * base_;
  l.height = std::max(1.5f * base_, 2.0f * base_);
  l.panel = Panel{0, next_group(), PanelStyle::Placeholder, true};
  l.centred = true;
  push(Slot{std::move(l), blocks_, false});
}

std::expected<void, error::Error> Builder::image(std::string_view bytes, std::string_view target) {
  auto read = image::read(bytes, image_budget_);
  // An unreadable image and one over the image budget both become placeholders, so neither stops
  // the export. Too many images, by contrast, is an error.
  if (!read || !*read) {
    add_placeholder(target);
    return {};
  }
  if (images_.size() >= kMaxImages) {
    return std::unexpected(error::Error::too_large(fmt::format("more than {} images in one document", kMaxImages)));
  }
  images_.push_back(std::move(**read));
  const auto& img = images_.back();
  std::size_t k = images_.size() - 1;
  // A floor of 1 avoids dividing by zero.
  float w = std::max<float>(float(img.width), 1), h = std::max<float>(float(img.height), 1);
  // The image keeps its aspect ratio inside the text area.
  float scale = std::min({width_ / w, page_height_ / h, 1.0f});
  // Names count from 1 while k counts from 0: the first image is X1 at index 0.
  Image slot{fmt::format("X{}", k + 1), k, w * scale, h * scale, 0.3f * base_};
  push(Slot{std::move(slot), blocks_, false});
  return {};
}

std::expected<void, error::Error> Builder::embed(std::string_view raw_target) {
  // The part from '#' on is cut off, so "note#part" embeds the whole note.
  std::string target(text::trim(raw_target.substr(0, raw_target.find('#'))));
  // embedding_ holds the targets now being opened, so a note that embeds itself, directly or
  // through another, ends in a placeholder instead of endless recursion.
  if (depth_ > kMaxEmbedDepth || embedding_.contains(target)) {
    add_placeholder(target);
    return {};
  }
  embedding_.insert(target);
  std::expected<void, error::Error> result{};
  if (auto bytes = assets_.image(target)) {
    result = image(*bytes, target);
  } else if (auto note = assets_.embedded_note(target); note && note->size() <= embed_text_left_) {
    // The allowance is shared by the embedded notes and is not given back afterwards, which bounds
    // the total text even when one note is embedded many times.
    embed_text_left_ -= note->size();
    depth_ = sat_inc(depth_);
    auto s = scan::scan(*note, false);
    if (!s) {
      // The error is stored, not returned here, so that depth_ and embedding_ are restored first.
      result = std::unexpected(s.error());
    } else {
      result = walk(*s);
    }
    depth_ = depth_ ? depth_ - 1 : 0;
  } else {
    add_placeholder(target);
  }
  // Removing the target allows the same note or image to be embedded again later in the document.
  embedding_.erase(target);
  return result;
}

}  // namespace pdf::layout::block
