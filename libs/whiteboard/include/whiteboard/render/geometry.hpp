// Double-precision geometry of the SVG export: freedraw smoothing and the
// page rectangle of an element. Every value is clamped to +-1e9 and finite.
#pragma once

#include <optional>
#include <vector>

#include "whiteboard/doc/codec.hpp"

namespace whiteboard::doc::model {
struct Element;
}

namespace whiteboard::render::geometry {

using doc::codec::Point;

struct Rect {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
};

inline constexpr std::size_t kMaxSmoothedInput = 10000;

// Not finite gives 0; otherwise limited to [-1e9, 1e9].
double clamp(double v);

// Uniform Catmull-Rom through the points with doubled end points: n points
// give 3n - 2. More than 10000 points give nothing.
std::optional<std::vector<Point>> smooth_points(const std::vector<Point>& points);

// A local point of `element` on the page (rotation about the centre of the
// width-height box, then translation).
Point to_page(const doc::model::Element& element, Point local);

Rect element_bounds(const doc::model::Element& element);

}  // namespace whiteboard::render::geometry
