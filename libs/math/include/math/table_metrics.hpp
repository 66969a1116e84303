// Glyph metrics as fixed fractions of the point size, the same for every
// character and face: the measures `math.render` lays formulas out with.
#pragma once

#include "math/draw.hpp"

namespace math {

class TableMetrics final : public draw::Metrics {
 public:
  float glyph_width(char32_t, syntax::ast::Face, float size) const override { return 0.5f * size; }
  float ascent(float size) const override { return 0.6f * size; }
  float descent(float size) const override { return 0.2f * size; }
  float x_height(float size) const override { return 0.4f * size; }
  float rule_thickness(float size) const override { return 0.04f * size; }
};

}  // namespace math
