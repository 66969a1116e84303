/*
 * Does the double-precision page geometry: limits numbers, smooths point lists and maps
 * element-local points to page coordinates. to_page and element_bounds share frame_of and map, so
 * a point and the box around it follow one rule. Inputs pass through clamp first, which keeps NaN
 * and infinities out of the arithmetic.
 */
#include "whiteboard/render/geometry.hpp"

#include <algorithm>
#include <cmath>

#include "whiteboard/doc/model.hpp"

namespace whiteboard::render::geometry {

double clamp(double v) {
  if (!std::isfinite(v)) return 0;
  return std::clamp(v, -1e9, 1e9);
}

namespace {

// At t = 0 this gives q1 and at t = 1 it gives q2, so the curve runs through the input points.
// With 0, 0, 3, 6 and t = 1/3 the result is about 0.78.
double catmull_rom(double q0, double q1, double q2, double q3, double t) {
  double d = q2 - q0;
  double c2 = (4 * q2 + (2 * q0 - 5 * q1)) - q3;
  double c3 = ((3 * q1 - q0) - 3 * q2) + q3;
  double t2 = t * t;
  double t3 = t * t2;
  return clamp((c3 * t3 + (c2 * t2 + (d * t + 2 * q1))) * 0.5);
}

}  // namespace

std::optional<std::vector<Point>> smooth_points(const std::vector<Point>& points) {
  if (points.size() > kMaxSmoothedInput) return std::nullopt;
  std::vector<Point> p;
  p.reserve(points.size());
  for (const auto& q : points) p.push_back({clamp(q.x), clamp(q.y)});
  if (p.size() <= 2) return p;
  const std::size_t n = p.size();
  std::vector<Point> out;
  // One start point plus three per segment is 1 + 3(n - 1), so 3 points give 7.
  out.reserve(3 * n - 2);
  out.push_back(p[0]);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const Point& q0 = p[i == 0 ? 0 : i - 1];
    const Point& q1 = p[i];
    const Point& q2 = p[i + 1];
    const Point& q3 = p[std::min(i + 2, n - 1)];
    for (int u = 1; u <= 3; ++u) {
      double t = double(u) / 3;
      out.push_back({catmull_rom(q0.x, q1.x, q2.x, q3.x, t), catmull_rom(q0.y, q1.y, q2.y, q3.y, t)});
    }
  }
  return out;
}

namespace {

struct Frame {
  double w, h, cx, cy, s, c;
};

Frame frame_of(const doc::model::Element& e) {
  double w = clamp(e.width);
  double h = clamp(e.height);
  double angle = clamp(e.angle);
  double x = clamp(e.x);
  double y = clamp(e.y);
  return {w, h, x + w * 0.5, y + h * 0.5, std::sin(angle), std::cos(angle)};
}

// Rotates about the centre, with local (0, 0) at the unrotated corner (x, y): a 100 by 50 element
// at (10, 20) and angle 0 sends it back to (10, 20).
Point map(const Frame& f, Point local) {
  double dx = local.x - f.w * 0.5;
  double dy = local.y - f.h * 0.5;
  return {(dx * f.c + f.cx) - dy * f.s, (dx * f.s + f.cy) + dy * f.c};
}

}  // namespace

Point to_page(const doc::model::Element& element, Point local) { return map(frame_of(element), local); }

Rect element_bounds(const doc::model::Element& element) {
  Frame f = frame_of(element);
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  bool first = true;
  auto add = [&](Point local) {
    Point p = map(f, local);
    if (first) {
      min_x = max_x = p.x;
      min_y = max_y = p.y;
      first = false;
      return;
    }
    min_x = std::min(min_x, p.x);
    min_y = std::min(min_y, p.y);
    max_x = std::max(max_x, p.x);
    max_y = std::max(max_y, p.y);
  };
  const auto* pts = element.kind.points();
  // Stroke width and jitter are not included; a kind with an empty list is measured by its four
  // corners.
  if (pts && !pts->empty()) {
    for (const auto& q : *pts) add({clamp(q.x), clamp(q.y)});
  } else {
    add({0, 0});
    add({f.w, 0});
    add({f.w, f.h});
    add({0, f.h});
  }
  return {min_x, min_y, max_x - min_x, max_y - min_y};
}

}  // namespace whiteboard::render::geometry
