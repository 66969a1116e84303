/*
 * Builds delimiters that grow with the formula they enclose and sets them on either side of it.
 * `wrap` reads the extent of the body, asks `delim_item` for each side that is present and places
 * the pieces left to right on one baseline. A delimiter stays an ordinary glyph while the font's
 * ascent and descent cover the body; beyond that it is drawn as a stroked path or as rules, from a
 * shape looked up by code point. Coordinates have y pointing up with the baseline at 0.
 */
#include "math/layout/delim.hpp"

#include <algorithm>

#include "math/layout.hpp"
#include "utf8_chars.hpp"

namespace math::layout::delim {
namespace {

using draw::MathBox;
using draw::Point;

enum class Shape { Paren, Bracket, Ceiling, Floor, Brace, Angle, Bar, DoubleBar, None };

struct ShapeOf {
  Shape shape;
  bool closing;
};

// Bars count as not closing because they are symmetric and need no mirroring; an unlisted
// character gives `None`, which keeps it a glyph at any height.
ShapeOf shape_of(char32_t c) {
  switch (c) {
    case U'(': return {Shape::Paren, false};
    case U')': return {Shape::Paren, true};
    case U'[': return {Shape::Bracket, false};
    case U']': return {Shape::Bracket, true};
    case 0x2308: return {Shape::Ceiling, false};
    case 0x2309: return {Shape::Ceiling, true};
    case 0x230A: return {Shape::Floor, false};
    case 0x230B: return {Shape::Floor, true};
    case U'{': return {Shape::Brace, false};
    case U'}': return {Shape::Brace, true};
    case 0x27E8: return {Shape::Angle, false};
    case 0x27E9: return {Shape::Angle, true};
    case U'|':
    case 0x2223: return {Shape::Bar, false};
    case 0x2016: return {Shape::DoubleBar, false};
    default: return {Shape::None, false};
  }
}

MathBox glyph_delim(char32_t c, const draw::Metrics& m, float size) {
  MathBox box;
  std::string text;
  detail::append_utf8(text, c);
  box.items.emplace_back(draw::Glyphs{std::move(text), 0, 0, size, syntax::ast::Face::Symbol});
  box.width = m.glyph_width(c, syntax::ast::Face::Symbol, size);
  box.height = m.ascent(size);
  box.depth = m.descent(size);
  return box;
}

}  // namespace

// Samples each cubic Bezier segment at 13 points, t = 0 to 1 in steps of 1/12, both ends included.
// Joints between segments thus appear twice, and the four segments of a brace give 52 points.
std::vector<Point> brace_points(const std::vector<Segment>& segments) {
  std::vector<Point> out;
  out.reserve(segments.size() * 13);
  for (const auto& seg : segments) {
    for (int i = 0; i <= 12; ++i) {
      const float t = static_cast<float>(i) / 12.0f;
      const float a = (1 - t) * (1 - t) * (1 - t), b = 3 * (1 - t) * (1 - t) * t, c = 3 * (1 - t) * t * t,
                  d = t * t * t;
      out.push_back({a * seg[0].x + b * seg[1].x + c * seg[2].x + d * seg[3].x,
                     a * seg[0].y + b * seg[1].y + c * seg[2].y + d * seg[3].y});
    }
  }
  return out;
}

MathBox delim_item(char32_t ch, const draw::Metrics& m, float size, float h, float d) {
  const auto [shape, closing] = shape_of(ch);
  // Both extents must fit: with ascent 6 and descent 2, a body of height 5 and depth 3 already
  // gets the drawn form.
  if ((m.ascent(size) >= h && m.descent(size) >= d) || shape == Shape::None) return glyph_delim(ch, m, size);

  const float rt = m.rule_thickness(size);
  const float total = h + d;
  MathBox box;
  box.height = h;
  box.depth = d;
  std::vector<Point> pts;
  float w = 0;
  switch (shape) {
    case Shape::Paren:
      w = std::max(0.35f * total, 2 * rt);
      for (int i = 0; i <= 12; ++i) {
        // x = w(1 - 2t)^2 is a parabola: w at the top, 0 halfway down and w again at the bottom,
        // so the curve bows to the left.
        const float t = static_cast<float>(i) / 12.0f;
        const float k = 1 - 2 * t;
        pts.push_back({w * k * k, h - t * total});
      }
      break;
    case Shape::Bracket:
      w = std::max(0.22f * total, 2 * rt);
      pts = {{w, h}, {0, h}, {0, -d}, {w, -d}};
      break;
    case Shape::Ceiling:
      w = std::max(0.22f * total, 2 * rt);
      pts = {{w, h}, {0, h}, {0, -d}};
      break;
    case Shape::Floor:
      w = std::max(0.22f * total, 2 * rt);
      pts = {{0, h}, {0, -d}, {w, -d}};
      break;
    case Shape::Brace: {
      w = std::max(0.4f * total, 2 * rt);
      const float q = total / 4, mid = (h - d) / 2, k = 0.55f * w, bend = total / 16;
      pts = brace_points({
          Segment{Point{w, h}, Point{k, h}, Point{k, h}, Point{k, h - q}},
          Segment{Point{k, h - q}, Point{k, mid + bend}, Point{k, mid + bend}, Point{0, mid}},
          Segment{Point{0, mid}, Point{k, mid - bend}, Point{k, mid - bend}, Point{k, q - d}},
          Segment{Point{k, q - d}, Point{k, -d}, Point{k, -d}, Point{w, -d}},
      });
      break;
    }
    case Shape::Angle:
      w = std::max(0.28f * total, 2 * rt);
      pts = {{w, h}, {0, h - total / 2}, {w, -d}};
      break;
    case Shape::Bar:
      box.width = rt;
      box.items.emplace_back(draw::Rule{0, -d, rt, total});
      return box;
    case Shape::DoubleBar:
      box.width = 3 * rt;
      box.items.emplace_back(draw::Rule{0, -d, rt, total});
      box.items.emplace_back(draw::Rule{2 * rt, -d, rt, total});
      return box;
    case Shape::None: break;
  }
  // The paths above are in their opening form; a closing one is the mirror image, x becoming w -
  // x, so a hook ending at w ends at 0.
  if (closing)
    for (auto& p : pts) p.x = w - p.x;
  box.width = w;
  box.items.emplace_back(draw::Path{std::move(pts), rt});
  return box;
}

MathBox wrap(std::optional<char32_t> left, MathBox&& body, std::optional<char32_t> right,
             const draw::Metrics& metrics, float size) {
  MathBox box;
  float x = 0;
  // Read before the body is moved below, so both delimiters get the same target extent.
  const float h = body.height, d = body.depth;
  if (left) {
    MathBox l = delim_item(*left, metrics, size, h, d);
    x = l.width;
    place(box, std::move(l), 0, 0);
  }
  const float bw = body.width;
  place(box, std::move(body), x, 0);
  x += bw;
  if (right) {
    MathBox r = delim_item(*right, metrics, size, h, d);
    const float rw = r.width;
    place(box, std::move(r), x, 0);
    x += rw;
  }
  box.width = x;
  return box;
}

}  // namespace math::layout::delim
