/*
 * Turns table rows, list markers and frontmatter values into pieces and text for the block layout.
 * For a table, column_widths measures all rows and settles the widths; append_row then wraps one
 * row's cells to such widths and pushes one slot per text line to the builder. The marker and
 * property functions keep no state and stand alone.
 */
#include "layout/table.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "layout/block.hpp"
#include "layout/inline.hpp"

namespace pdf::layout::table {

namespace {
constexpr float kMinColumn = 48;
constexpr float kCellAllowance = 6;
constexpr float kMinFactor = 0.2f;
// This is 0.8 of kMinColumn: squeezed columns may go below the normal minimum, but not below this.
constexpr float kShrunkMinColumn = 38.4f;
constexpr float kCellPad = 3;
constexpr float kMinCellWrap = 45;
}  // namespace

// Each column starts at the minimum and grows to its widest cell, measured in the regular face at
// the base size whatever the row's style. Cells past n are ignored.
std::vector<float> column_widths(block::Builder& b, const std::vector<Row>& rows, std::size_t n, float available) {
  std::vector<float> w(n, kMinColumn);
  for (const auto& row : rows) {
    for (std::size_t k = 0; k < n && k < row.cells.size(); ++k) {
      float m = wrap::text_width(row.cells[k], FontRole::Regular, b.faces(), b.base_size());
      w[k] = std::max({w[k], m, kMinColumn});
    }
  }
  float total = 0;
  for (float x : w) total += x + kCellAllowance;
  // With 400 available and widths of 494 and 294, the total is 500 + 300 = 800 and the factor 0.5,
  // giving 247 and 147. Because of the two lower limits the result can still be wider than
  // available.
  if (total > available && total > 0) {
    float factor = std::max(available / total, kMinFactor);
    for (float& x : w) x = std::max(x * factor, kShrunkMinColumn);
  }
  return w;
}

void append_row(block::Builder& b, const std::vector<std::string>& cells, const std::vector<float>& widths,
                const std::vector<Style>& styles, std::uint32_t group) {
  const std::size_t c = std::min(widths.size(), styles.size());
  std::vector<std::vector<std::vector<Piece>>> cell_lines(c);
  // A row without columns still produces one empty line.
  std::size_t h = c ? 0 : 1;
  for (std::size_t k = 0; k < c; ++k) {
    std::vector<Piece> one;
    one.push_back(Piece{k < cells.size() ? cells[k] : std::string{}, styles[k], 0});
    // The 6 is kCellPad on both sides. The minimum keeps a narrow column from wrapping at too
    // small a width.
    cell_lines[k] = wrap::wrap(std::move(one), b.faces(), std::max(widths[k] - 6, kMinCellWrap));
    h = std::max(h, cell_lines[k].size());
  }
  for (std::size_t j = 0; j < h; ++j) {
    Line line;
    for (std::size_t k = 0; k < c; ++k) {
      float used = 0;
      if (j < cell_lines[k].size()) {
        for (auto& p : cell_lines[k][j]) {
          used += wrap::text_width(p.text, p.style.role, b.faces(), p.style.size);
          line.pieces.push_back(std::move(p));
        }
      }
      // An empty piece whose gap fills the rest of the column: at width 100 with 60 used it is 37.
      // A cell that has run out of lines has used 0, so later columns stay aligned.
      if (k + 1 < c) line.pieces.push_back(Piece{std::string{}, styles[k], std::max(widths[k] - used - kCellPad, kCellPad)});
    }
    line.x = kCellPad;
    // Only the first line gets space above it, so the lines of one row stay together.
    line.gap_before = j == 0 ? 0.15f * b.base_size() : 0;
    if (line.pieces.empty()) {
      line.height = 1.5f * b.base_size();
    } else {
      const Style& first = line.pieces.front().style;
      line.height = (first.role == FontRole::Mono ? 1.45f : 1.5f) * first.size;
    }
    line.panel = Panel{0, group, PanelStyle::TableRow, true};
    b.push(Slot{std::move(line), b.block_counter(), false});
  }
}

}  // namespace pdf::layout::table

namespace pdf::layout::list {

std::vector<Piece> marker_pieces(std::optional<std::uint64_t> number, float size) {
  Piece p;
  p.text = number ? fmt::format("{}.", *number) : std::string("\u2022");
  p.style.size = size;
  p.gap_after = 6;
  return {std::move(p)};
}

}  // namespace pdf::layout::list

namespace pdf::layout::properties {

// Depth limits how far nested lists are followed: at depth 1, [1, [2, 3]] becomes "1, …". Kinds
// not handled here, and numbers that are not finite, give an empty string.
std::string value_text(const markdown::frontmatter::yaml::Value& v, std::uint32_t depth) {
  using V = markdown::frontmatter::yaml::Value;
  if (auto* b = v.get_if<V::Bool>()) return b->value ? "true" : "false";
  if (auto* n = v.get_if<V::Number>()) {
    if (!std::isfinite(n->value)) return {};
    // Fixed notation of a double in its shortest exact form needs fewer than 400 characters, so
    // the conversion cannot run out of room.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, n->value, std::chars_format::fixed);
    return std::string(buf, r.ptr);
  }
  if (auto* l = v.get_if<V::List>()) {
    if (depth == 0) return "\u2026";
    std::string out;
    for (std::size_t i = 0; i < l->items.size(); ++i) {
      if (i) out += ", ";
      out += value_text(l->items[i], depth - 1);
    }
    return out;
  }
  if (auto* t = v.get_if<V::Text>()) return t->text;
  if (auto* d = v.get_if<V::Date>()) return d->text;
  if (auto* r = v.get_if<V::Raw>()) return r->text;
  return {};
}

}  // namespace pdf::layout::properties
