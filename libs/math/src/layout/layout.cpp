/*
 * Turns a syntax tree into boxes of positioned glyphs, rules and paths. `lay` dispatches on the
 * node kind; the builders lay out children, compute offsets from their sizes and hand them to
 * `place`, which shifts their items into the parent and grows its extents. y points up from the
 * baseline, so a box spans from -depth to height. Since `place` moves a child's items away, sizes
 * still needed are read beforehand. Along with the box goes an atom class, from which rows choose
 * the gaps between neighbours.
 */
#include "math/layout.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

#include "math/layout/delim.hpp"
#include "math/layout/script.hpp"
#include "math/syntax/symbols.hpp"
#include "utf8_chars.hpp"

namespace math::layout {
namespace {

using draw::MathBox;
using syntax::ast::Atom;
using syntax::ast::Face;
using syntax::ast::Node;
namespace ast = syntax::ast;

// Spaces in em: at size 12 a binary operator between ordinary atoms gets 2/9 * 12 = 2.67 on each
// side, a relation 5/18 * 12 = 3.33.
constexpr float kThin = 1.0f / 6.0f, kMedium = 2.0f / 9.0f, kThick = 5.0f / 18.0f;

// Em fractions between a left neighbour (row) and a right one (column), in
// the order Ord, Op, Bin, Rel, Open, Close, Punct.
constexpr float kGap[7][7] = {
    {0, kThin, kMedium, kThick, 0, 0, 0},
    {kThin, kThin, 0, kThick, 0, 0, 0},
    {kMedium, kMedium, 0, 0, kMedium, 0, 0},
    {kThick, kThick, 0, kThick, kThick, 0, 0},
    {0, 0, 0, 0, 0, 0, 0},
    {0, kThin, kMedium, kThick, 0, 0, 0},
    {0, kThin, kMedium, kThick, 0, 0, 0},
};

// The enumerator values of `Atom` serve as indices, so their order must match the table's, and a
// new class needs a new row and column.
float gap(Atom left, Atom right) { return kGap[static_cast<int>(left)][static_cast<int>(right)]; }

// Class of the glyph a node starts with, through first children of rows and
// bases of scripts.
Atom leading_class(const Node& node) {
  const Node* n = &node;
  // The bound ends the walk on very deep trees; such a node, like an empty row or one that starts
  // with something other than a glyph, counts as Ord.
  for (int guard = 0; guard < kMaxLayoutDepth; ++guard) {
    if (const auto* row = n->get_if<ast::Row>()) {
      if (row->items.empty()) return Atom::Ord;
      n = &row->items.front();
    } else if (const auto* s = n->get_if<ast::Scripts>()) {
      if (!s->base) return Atom::Ord;
      n = s->base.get();
    } else if (const auto* g = n->get_if<ast::Glyph>()) {
      return g->cls;
    } else {
      return Atom::Ord;
    }
  }
  return Atom::Ord;
}

// Whether the glyph a node ends with, through last children of rows and bases
// of scripts, is italic.
bool ends_italic(const Node& node) {
  const Node* n = &node;
  for (int guard = 0; guard < kMaxLayoutDepth; ++guard) {
    if (const auto* row = n->get_if<ast::Row>()) {
      if (row->items.empty()) return false;
      n = &row->items.back();
    } else if (const auto* s = n->get_if<ast::Scripts>()) {
      if (!s->base) return false;
      n = s->base.get();
    } else if (const auto* g = n->get_if<ast::Glyph>()) {
      return g->face == Face::Italic;
    } else {
      return false;
    }
  }
  return false;
}

bool is_big_operator(char32_t c) {
  return c == 0x220F || c == 0x2210 || c == 0x2211 || c == 0x222B || c == 0x222E || c == 0x22C2 || c == 0x22C3;
}

std::string utf8_of(char32_t c) {
  std::string s;
  detail::append_utf8(s, c);
  return s;
}

std::pair<MathBox, Atom> lay(const Node* node, Style style, const draw::Metrics& m, float size, int level);

// A null child, such as a script that is not there, gives an empty box, so callers can place it
// without a test.
MathBox lay_box(const Node* node, Style style, const draw::Metrics& m, float size, int level) {
  if (!node) return {};
  return lay(node, style, m, size, level).first;
}

// Sizes shrink from the current size, not from the formula's: text at 10 has scripts at 7, theirs
// are at 3.5 and the next at 1.75.
std::pair<Style, float> script_style(Style style, float size) {
  if (style == Style::Display || style == Style::Text) return {Style::Script, size_rule(0.7f * size)};
  return {Style::ScriptScript, size_rule(0.5f * size)};
}

MathBox row_box(const ast::Row& row, Style style, const draw::Metrics& m, float size, int level) {
  MathBox box;
  float x = 0;
  std::optional<Atom> prev;
  for (const Node& child : row.items) {
    if (const auto* sp = child.get_if<ast::Space>()) {
      // A space moves the pen but leaves `prev` alone, so the class gap between the atoms around
      // it is still added. Placing an empty box makes a trailing space count in the width; a
      // negative space moves the pen back without shrinking the width.
      x += sp->em * size;
      place(box, MathBox{}, x, 0);
      continue;
    }
    auto [b, cls] = lay(&child, style, m, size, level + 1);
    if (prev) x += gap(*prev, cls) * size;
    const float w = b.width;
    place(box, std::move(b), x, 0);
    x += w;
    prev = cls;
  }
  if (x > box.width) box.width = x;
  merge_runs(box.items, m);
  return box;
}

MathBox glyph_box(const ast::Glyph& g, Style style, const draw::Metrics& m, float size) {
  if (style == Style::Display && is_big_operator(g.ch)) {
    // Centres the enlarged sign on the axis, half the x-height above the baseline. With table
    // metrics at size 10 the sign is 8.4 high and 2.8 deep and the axis is 2, so dy = 2 - 2.8 =
    // -0.8, giving 7.6 and 3.6.
    MathBox big = run_box(utf8_of(g.ch), g.face, m, 1.4f * size);
    const float axis = m.x_height(size) / 2;
    const float dy = axis - (big.height - big.depth) / 2;
    MathBox box;
    box.width = big.width;
    place(box, std::move(big), 0, dy);
    return box;
  }
  return run_box(utf8_of(g.ch), g.face, m, size);
}

MathBox frac_box(const ast::Frac& f, Style style, const draw::Metrics& m, float size, int level) {
  Style cs = style;
  float csize = size;
  switch (f.style) {
    // The factors apply to the current size, so an automatic fraction inside another in text style
    // is at 0.7 * 0.7 of the outer size. An explicit display or text fraction keeps the full size
    // whatever surrounds it.
    case ast::FracStyle::Auto:
      switch (style) {
        case Style::Display: cs = Style::Text; break;
        case Style::Text:
        case Style::Script: cs = Style::Script; csize = 0.7f * size; break;
        case Style::ScriptScript: cs = Style::ScriptScript; csize = 0.5f * size; break;
      }
      break;
    case ast::FracStyle::Display: cs = Style::Display; break;
    case ast::FracStyle::Text: cs = Style::Text; break;
  }
  csize = size_rule(csize);
  MathBox num = lay_box(f.num.get(), cs, m, csize, level + 1);
  MathBox den = lay_box(f.den.get(), cs, m, csize, level + 1);
  const float rt = m.rule_thickness(size);
  const float axis = m.x_height(size) / 2;
  const float w = std::max(num.width, den.width);
  MathBox box;
  box.items.emplace_back(draw::Rule{0, axis - rt / 2, w, rt});
  box.width = std::max(w, rt);
  // The numerator's lowest point ends up two rule thicknesses above the bar: with table metrics at
  // size 10 the bar's top is at 2.2 and the numerator's bottom at 3.
  const float num_dx = (w - num.width) / 2, num_dy = num.depth + axis + rt / 2 + 2 * rt;
  const float den_dx = (w - den.width) / 2, den_dy = -(axis + rt / 2 + 2 * rt + den.height);
  place(box, std::move(num), num_dx, num_dy);
  place(box, std::move(den), den_dx, den_dy);
  return box;
}

MathBox sqrt_box(const ast::Sqrt& s, Style style, const draw::Metrics& m, float size, int level) {
  MathBox body = lay_box(s.body.get(), style, m, size, level + 1);
  const float rt = m.rule_thickness(size);
  const float xh = m.x_height(size);
  // Of the two thicknesses added above the body, the upper one holds the rule and the lower one is
  // clearance.
  const float h = body.height + 2 * rt;
  const float w = std::max(0.75f * h, 0.5f * size);
  MathBox box;
  box.items.emplace_back(draw::Path{{{0, 0.55f * h}, {0.18f * w, 0.12f * h}, {0.3f * w, 0}, {w, h - rt / 2}}, rt});
  box.items.emplace_back(draw::Rule{w, h - rt, body.width, rt});
  box.width = w + body.width;
  box.height = h;
  box.depth = body.depth;
  place(box, std::move(body), w, 0);
  if (s.index) {
    const bool big = style == Style::Display || style == Style::Text;
    const Style is = big ? Style::Script : Style::ScriptScript;
    const float isize = size_rule((big ? 0.7f : 0.5f) * size);
    place(box, lay_box(s.index.get(), is, m, isize, level + 1), 0, h + 0.3f * xh);
  }
  return box;
}

MathBox scripts_box(const ast::Scripts& s, Style style, const draw::Metrics& m, float size, int level) {
  MathBox base = lay_box(s.base.get(), style, m, size, level + 1);
  const auto* base_glyph = s.base ? s.base->get_if<ast::Glyph>() : nullptr;
  const auto* base_op = s.base ? s.base->get_if<ast::OpName>() : nullptr;
  const bool op_glyph = base_glyph && base_glyph->cls == Atom::Op;
  if (style == Style::Display) {
    // Integral signs, U+222B to U+222E, keep their scripts at the side even in display style;
    // other operator glyphs, and names that take limits, stack them above and below.
    const bool glyph_limits = op_glyph && !(base_glyph->ch >= 0x222B && base_glyph->ch <= 0x222E);
    const bool name_limits = base_op && syntax::symbols::takes_limits(base_op->text);
    if (glyph_limits || name_limits) return script::limits(std::move(base), s.sub.get(), s.sup.get(), m, size);
  }
  const auto [ss, ssize] = script_style(style, size);
  MathBox sup = lay_box(s.sup.get(), ss, m, ssize, level + 1);
  MathBox sub = lay_box(s.sub.get(), ss, m, ssize, level + 1);
  const float rt = m.rule_thickness(size);
  const float xh = m.x_height(size);
  const float kern = (op_glyph || (s.base && ends_italic(*s.base))) ? 0.05f * size : 0.0f;
  const float xs = base.width + kern;
  float u = 0.75f * xh, v = 0.25f * xh;
  // Beside an operator the superscript rises at least until half its height stands above the
  // base's top, and the subscript's baseline drops at least to the base's bottom.
  if (op_glyph) {
    u = std::max(u, base.height - sup.height / 2);
    v = std::max(v, base.depth);
  }
  if (s.sup && s.sub) {
    const float g = (u - sup.depth) - (sub.height - v);
    // Pushes the scripts apart equally until four rule thicknesses lie between them. With table
    // metrics at size 10 and scripts at 7, u = 3 and v = 1 leave (3 - 1.4) - (4.2 - 1) = -1.6
    // where 1.6 is needed, so each moves by 1.6, to 4.6 and 2.6.
    if (g < 4 * rt) {
      const float grow = (4 * rt - g) / 2;
      u += grow;
      v += grow;
    }
  }
  const float width = xs + std::max(sup.width, sub.width);
  MathBox box;
  place(box, std::move(base), 0, 0);
  place(box, std::move(sup), xs, u);
  place(box, std::move(sub), xs, -v);
  box.width = width;
  return box;
}

MathBox accent_box(const ast::Accent& a, Style style, const draw::Metrics& m, float size, int level) {
  MathBox box = lay_box(a.body.get(), style, m, size, level + 1);
  const float ms = size_rule(0.7f * size);
  const float aw = m.glyph_width(a.mark, Face::Roman, ms);
  // The width stays that of the body, so a wider mark gets a negative x. The mark is positioned
  // from the old height, so the height may change only afterwards.
  box.items.emplace_back(draw::Glyphs{utf8_of(a.mark), (box.width - aw) / 2, box.height + 0.1f * size, ms, Face::Roman});
  box.height = m.ascent(ms) + box.height + 0.1f * size;
  return box;
}

MathBox matrix_box(const ast::Matrix& mx, Style style, const draw::Metrics& m, float size, int level) {
  std::vector<std::vector<MathBox>> cells;
  cells.reserve(mx.rows.size());
  std::size_t ncols = 0;
  for (const auto& row : mx.rows) {
    auto& out = cells.emplace_back();
    out.reserve(row.size());
    for (const Node& cell : row) out.push_back(lay_box(&cell, style, m, size, level + 1));
    ncols = std::max(ncols, row.size());
  }
  std::vector<float> colw(ncols, 0.0f);
  for (const auto& row : cells)
    for (std::size_t c = 0; c < row.size(); ++c) colw[c] = std::max(colw[c], row[c].width);
  const float gap_w = 0.3f * size;
  std::vector<float> colx(ncols, 0.0f);
  float total = 0;
  for (std::size_t c = 0; c < ncols; ++c) {
    colx[c] = total;
    total += colw[c] + gap_w;
  }
  float tw = 0;
  for (float w : colw) tw += w;
  if (ncols > 1) tw += static_cast<float>(std::min<std::size_t>(ncols - 1, 65535)) * gap_w;

  std::vector<float> rh(cells.size(), 0.0f), rd(cells.size(), 0.0f);
  float stack = 0;
  for (std::size_t r = 0; r < cells.size(); ++r) {
    for (std::size_t c = 0; c < cells[r].size(); ++c) {
      rh[r] = c == 0 ? cells[r][c].height : std::max(rh[r], cells[r][c].height);
      rd[r] = c == 0 ? cells[r][c].depth : std::max(rd[r], cells[r][c].depth);
    }
    stack += rh[r] + rd[r];
  }
  if (cells.size() > 1) stack += static_cast<float>(std::min<std::size_t>(cells.size() - 1, 65535)) * gap_w;
  const float axis = m.x_height(size) / 2;
  // Top edge of the table, chosen so that its middle falls on the axis. Two rows 6 high and 2 deep
  // with a gap of 3 stack to 19; with the axis at 2, y starts at 11.5, the baselines are 5.5 and
  // -5.5 and the bottom is -7.5.
  float y = axis + stack / 2;

  MathBox box;
  for (std::size_t r = 0; r < cells.size(); ++r) {
    const float baseline = y - rh[r];
    for (std::size_t c = 0; c < cells[r].size(); ++c) {
      MathBox& cell = cells[r][c];
      float offset = 0;
      // Cases are flush left. Aligned columns alternate right and left, so the two of a pair meet
      // at their boundary, as in `x &= y`. Other kinds are centred.
      switch (mx.kind) {
        case ast::EnvKind::Cases: break;
        case ast::EnvKind::Aligned: offset = c % 2 == 0 ? colw[c] - cell.width : 0.0f; break;
        default: offset = (colw[c] - cell.width) / 2; break;
      }
      place(box, std::move(cell), colx[c] + offset, baseline);
    }
    y -= rh[r] + rd[r] + gap_w;
  }
  box.width = tw;
  const auto delims = syntax::symbols::env_delims(mx.kind);
  if (delims.left || delims.right) return delim::wrap(delims.left, std::move(box), delims.right, m, size);
  return box;
}

std::pair<MathBox, Atom> lay(const Node* node, Style style, const draw::Metrics& m, float size, int level) {
  // Past the depth limit a subtree becomes an empty box and is not descended into.
  if (level > kMaxLayoutDepth) return {MathBox{}, Atom::Ord};
  return std::visit(
      [&](const auto& n) -> std::pair<MathBox, Atom> {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, ast::Row>) {
          // A group takes the class of its leading glyph, so `{=}` is still spaced as a relation.
          return {row_box(n, style, m, size, level), leading_class(*node)};
        } else if constexpr (std::is_same_v<T, ast::Glyph>) {
          return {glyph_box(n, style, m, size), n.cls};
        } else if constexpr (std::is_same_v<T, ast::OpName>) {
          return {run_box(n.text, Face::Roman, m, size), Atom::Op};
        } else if constexpr (std::is_same_v<T, ast::Text>) {
          return {run_box(n.text, Face::Roman, m, size), Atom::Ord};
        } else if constexpr (std::is_same_v<T, ast::Frac>) {
          return {frac_box(n, style, m, size, level), Atom::Ord};
        } else if constexpr (std::is_same_v<T, ast::Sqrt>) {
          return {sqrt_box(n, style, m, size, level), Atom::Ord};
        } else if constexpr (std::is_same_v<T, ast::Scripts>) {
          return {scripts_box(n, style, m, size, level), n.base ? leading_class(*n.base) : Atom::Ord};
        } else if constexpr (std::is_same_v<T, ast::Accent>) {
          return {accent_box(n, style, m, size, level), Atom::Ord};
        } else if constexpr (std::is_same_v<T, ast::LeftRight>) {
          MathBox body = lay_box(n.body.get(), style, m, size, level + 1);
          return {delim::wrap(n.left, std::move(body), n.right, m, size), Atom::Ord};
        } else if constexpr (std::is_same_v<T, ast::Matrix>) {
          return {matrix_box(n, style, m, size, level), Atom::Ord};
        } else {
          // Reached by a space that is not directly in a row, as rows handle theirs. The assertion
          // makes a new node type fail to compile until it has a branch.
          static_assert(std::is_same_v<T, ast::Space>);
          return {MathBox{}, Atom::Ord};
        }
      },
      node->v);
}

void shift(draw::Item& item, float dx, float dy) {
  std::visit(
      [dx, dy](auto& it) {
        using T = std::decay_t<decltype(it)>;
        if constexpr (std::is_same_v<T, draw::Path>) {
          for (auto& p : it.points) {
            p.x += dx;
            p.y += dy;
          }
        } else {
          it.x += dx;
          it.y += dy;
        }
      },
      item);
}

}  // namespace

// Zero, negative, infinite, NaN and values from 100000 up fall back to 12. Script sizes pass
// through here too, so one that underflows to zero also becomes 12.
float size_rule(float size) {
  if (std::isfinite(size) && size > 0 && size < 100000) return size;
  return 12.0f;
}

std::pair<MathBox, Atom> node_box(const Node& node, Style style, const draw::Metrics& metrics, float size) {
  return lay(&node, style, metrics, size, 0);
}

// Puts the origin of `child` at (dx, dy) in `target`. Extents only grow: raising a child by dy
// adds to its height and takes from its depth.
void place(MathBox& target, MathBox&& child, float dx, float dy) {
  // Comparisons against NaN are false, so a NaN operand keeps the old value.
  if (const float w = child.width + dx; w > target.width) target.width = w;
  if (const float h = child.height + dy; h > target.height) target.height = h;
  if (const float d = child.depth - dy; d > target.depth) target.depth = d;
  if (target.items.empty() && dx == 0 && dy == 0) {
    target.items = std::move(child.items);
    return;
  }
  for (auto& item : child.items) {
    shift(item, dx, dy);
    target.items.push_back(std::move(item));
  }
}

MathBox run_box(std::string_view text, Face face, const draw::Metrics& metrics, float size) {
  MathBox box;
  float w = 0;
  detail::for_each_char(text, [&](char32_t c) { w += metrics.glyph_width(c, face, size); });
  box.width = w;
  box.height = metrics.ascent(size);
  box.depth = metrics.descent(size);
  box.items.emplace_back(draw::Glyphs{std::string(text), 0, 0, size, face});
  return box;
}

// Joins neighbouring glyph runs, compacting the list in place: items before `kept` are final
// except the last, which may still grow. Only that last item is compared, so a rule or path
// between two runs keeps them apart.
void merge_runs(std::vector<draw::Item>& items, const draw::Metrics& metrics) {
  std::size_t kept = 0;
  float kept_width = 0;  // advance of the last kept run, when it is a run
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (kept > 0) {
      auto* earlier = std::get_if<draw::Glyphs>(&items[kept - 1]);
      auto* later = std::get_if<draw::Glyphs>(&items[i]);
      // The later run must start where the kept one ends, within 0.01. With table metrics at size
      // 10, `a` at 0 and `b` at 5 in one face become `ab`, while a gap of 2.22 between them keeps
      // them separate.
      if (earlier && later && earlier->face == later->face && std::fabs(earlier->size - later->size) <= 0.01f &&
          std::fabs(earlier->y - later->y) <= 0.01f && std::fabs(later->x - earlier->x - kept_width) <= 0.01f) {
        detail::for_each_char(later->text, [&](char32_t c) {
          kept_width += metrics.glyph_width(c, earlier->face, earlier->size);
        });
        earlier->text += later->text;
        continue;
      }
    }
    if (kept != i) items[kept] = std::move(items[i]);
    if (const auto* run = std::get_if<draw::Glyphs>(&items[kept])) {
      kept_width = 0;
      detail::for_each_char(run->text, [&](char32_t c) { kept_width += metrics.glyph_width(c, run->face, run->size); });
    }
    ++kept;
  }
  items.resize(kept);
}

}  // namespace math::layout
