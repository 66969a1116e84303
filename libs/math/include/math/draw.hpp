// The output of math layout: a box of positioned drawing items, and the
// measuring interface the layout asks for glyph sizes.
//
// Coordinates: x grows to the right from the box's left edge, y grows
// upwards from its baseline. All numbers are 32-bit floats in the unit of the
// point size. A box owns its items.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "math/syntax/ast.hpp"

namespace math::draw {

// A run of glyphs drawn together.
struct Glyphs {
  std::string text;  // UTF-8, one or more characters
  float x = 0;       // left edge
  float y = 0;       // baseline
  float size = 0;
  syntax::ast::Face face = syntax::ast::Face::Roman;
};

// A filled rectangle; (x, y) is its lower left corner.
struct Rule {
  float x = 0, y = 0, w = 0, h = 0;
};

struct Point {
  float x = 0, y = 0;
};

// An open stroked polyline.
struct Path {
  std::vector<Point> points;
  float stroke = 0;
};

using Item = std::variant<Glyphs, Rule, Path>;

struct MathBox {
  std::vector<Item> items;  // in drawing order
  float width = 0;          // advance
  float height = 0;         // above the baseline
  float depth = 0;          // below the baseline, positive downwards
};

// Glyph measures as a function of the point size. Implementations must not
// throw; any value (even a non-finite one) is tolerated by the layout.
class Metrics {
 public:
  virtual ~Metrics() = default;
  virtual float glyph_width(char32_t ch, syntax::ast::Face face, float size) const = 0;
  virtual float ascent(float size) const = 0;
  virtual float descent(float size) const = 0;
  virtual float x_height(float size) const = 0;
  virtual float rule_thickness(float size) const = 0;
};

}  // namespace math::draw
