/*
 * Produces hand-drawn outlines from the element and the `exact` flag alone, so the same seed gives
 * the same lines on each export. outline_parts takes local base points from base_points, shifts
 * them with a Generator seeded per pass, extends open ends with overshoot, and then lets place
 * move them to the page. Arrowhead legs are built last, from page coordinates, and outline appends
 * them after the parts. The number and order of draws and the single-precision steps fix the
 * result, so changing either one changes existing drawings.
 */
#include "whiteboard/render/rough.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace whiteboard::render::rough {

namespace {

using doc::model::Element;

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;
// A draw has 16 bits, so multiplying by this gives an exact float from 0 up to but not including
// 1.
constexpr float kUnit = 1.0f / 65536.0f;  // 2^-16
constexpr float kMinLength = 0.0001f;

float clamp_single(float v) {
  if (!std::isfinite(v)) return 0;
  return std::clamp(v, -1e6f, 1e6f);
}

// Seeded per pass, so no state is shared between elements or calls.
class Generator {
 public:
  explicit Generator(std::uint64_t start) {
    std::uint64_t z = start + kGolden;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z = z ^ (z >> 31);
    // Xorshift never leaves a state of zero, so the low bit is set to rule that out.
    state_ = z | 1;
  }
  // The top 16 bits of the next xorshift64 state.
  std::uint32_t draw() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return std::uint32_t(state_ >> 48);
  }

 private:
  std::uint64_t state_;
};

enum class Shape { None, Rectangle, Ellipse, Diamond, Arrow, Line };

Shape shape_of(const Element& e) {
  return std::visit(
      [](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, doc::model::Rectangle>) return Shape::Rectangle;
        else if constexpr (std::is_same_v<K, doc::model::Ellipse>) return Shape::Ellipse;
        else if constexpr (std::is_same_v<K, doc::model::Diamond>) return Shape::Diamond;
        else if constexpr (std::is_same_v<K, doc::model::Arrow>) return Shape::Arrow;
        else if constexpr (std::is_same_v<K, doc::model::Line>) return Shape::Line;
        else return Shape::None;
      },
      e.kind.value);
}

Part base_points(const Element& e, Shape shape) {
  float w = std::fabs(narrow(e.width));
  float h = std::fabs(narrow(e.height));
  switch (shape) {
    case Shape::Rectangle: return {{0, 0}, {w, 0}, {w, h}, {0, h}};
    case Shape::Diamond: return {{w * 0.5f, 0}, {w, h * 0.5f}, {w * 0.5f, h}, {0, h * 0.5f}};
    case Shape::Ellipse: {
      Part p;
      p.reserve(33);
      float hw = w * 0.5f, hh = h * 0.5f;
      for (int i = 0; i < 32; ++i) {
        float t = float(i) * 0.19634954631328583f;
        p.push_back({std::cos(t) * hw + hw, std::sin(t) * hh + hh});
      }
      // The 33rd point repeats the first, but is jittered on its own later, so the ends of a rough
      // ellipse need not meet until the path is closed.
      p.push_back(p.front());
      return p;
    }
    case Shape::Arrow:
    case Shape::Line: {
      Part p;
      if (const auto* pts = e.kind.points()) {
        p.reserve(pts->size());
        for (const auto& q : *pts) p.push_back({narrow(q.x), narrow(q.y)});
      }
      return p;
    }
    case Shape::None: break;
  }
  return {};
}

// The point `len`-normalised `d` times U beyond `from`, or nothing (and no
// draw) when the direction is degenerate.
std::optional<Pt> overshoot(Pt from, Pt toward, Generator& gen) {
  float dx = from.x - toward.x;
  float dy = from.y - toward.y;
  float len = std::sqrt(dx * dx + dy * dy);
  if (!std::isfinite(len) || len < kMinLength) return std::nullopt;
  float u = (float(gen.draw()) * kUnit) * 1.5f + 0.5f;
  return Pt{clamp_single(dx / len * u + from.x), clamp_single(u * (dy / len) + from.y)};
}

}  // namespace

float narrow(double v) {
  if (!std::isfinite(v)) return 0;
  v = std::clamp(v, -1e6, 1e6);
  // Going through the shortest decimal text picks the float nearest to the written number, such as
  // 0.1f for 0.1. Values too small for a float leave `f` at 0.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  float f = 0;
  std::from_chars(buf, end, f);
  (void)ec;
  return f;
}

// Changes the points in place from local to page coordinates, so it must run once per part and
// after the jitter, which is added in local units.
void place(const Element& e, Part& points) {
  float w = narrow(e.width);
  float h = narrow(e.height);
  float angle = narrow(e.angle);
  float s = std::sin(angle), c = std::cos(angle);
  float hw = w * 0.5f, hh = h * 0.5f;
  float cx = narrow(e.x) + hw;
  float cy = narrow(e.y) + hh;
  for (auto& p : points) {
    float dx = p.x - hw;
    float dy = p.y - hh;
    p = {clamp_single((c * dx + cx) - s * dy), clamp_single((s * dx + cy) + c * dy)};
  }
}

std::optional<std::pair<Part, Part>> arrowhead_legs(Pt tip, Pt from) {
  float dx = tip.x - from.x;
  float dy = tip.y - from.y;
  float len = std::sqrt(dx * dx + dy * dy);
  if (!std::isfinite(len) || len < kMinLength) return std::nullopt;
  float a = std::atan2(dy, dx);
  // 2.6 radians from the direction of travel points backwards from the tip: each 12-unit leg ends
  // about 10.3 behind it and 6.2 to the side.
  auto leg = [&](float angle) {
    return Part{tip, {clamp_single(std::cos(angle) * 12.0f + tip.x), clamp_single(std::sin(angle) * 12.0f + tip.y)}};
  };
  return std::pair{leg(a - 2.6f), leg(a + 2.6f)};
}

Outline outline_parts(const Element& e, bool exact) {
  Outline out;
  Shape shape = shape_of(e);
  if (shape == Shape::None) return out;
  Part base = base_points(e, shape);
  bool open = shape == Shape::Arrow || shape == Shape::Line;
  if (open && base.empty()) return out;

  if (exact || e.roughness == 0) {
    if (!open) base.push_back(base.front());
    place(e, base);
    out.parts.push_back(std::move(base));
  } else {
    // Roughness 1, 2 and 3 or more give 1.2, 2.4 and 3.6. The outer limit still counts at 3, since
    // 3 * 1.2f rounds to just above 3.6f.
    float amplitude = std::min(float(std::min<unsigned>(e.roughness, 3)) * 1.2f, 3.6f);
    float span = amplitude + amplitude;
    int passes = e.stroke_style == doc::model::StrokeStyle::Solid ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      Generator gen(pass == 0 ? e.seed : e.seed ^ kGolden);
      Part points = base;
      for (auto& p : points) {
        p.x = ((float(gen.draw()) * kUnit) * span - amplitude) + p.x;
        p.y = ((float(gen.draw()) * kUnit) * span - amplitude) + p.y;
      }
      if (open && points.size() >= 2) {
        // Head before tail fixes which draw each end gets. A coinciding pair takes no draw, so the
        // tail then uses the one the head would have had.
        auto head = overshoot(points[0], points[1], gen);
        auto tail = overshoot(points[points.size() - 1], points[points.size() - 2], gen);
        if (head) points.insert(points.begin(), *head);
        if (tail) points.push_back(*tail);
      }
      place(e, points);
      out.parts.push_back(std::move(points));
    }
  }

  if (const auto* arrow = std::get_if<doc::model::Arrow>(&e.kind.value)) {
    // There is a part here because an arrow without points returned earlier. Legs follow the last
    // pass and its overshoot, and go into a separate vector so `last` stays valid.
    const Part& last = out.parts.back();
    if (last.size() >= 2) {
      if (arrow->end_arrowhead && *arrow->end_arrowhead == "arrow") {
        if (auto legs = arrowhead_legs(last[last.size() - 1], last[last.size() - 2])) {
          out.legs.push_back(std::move(legs->first));
          out.legs.push_back(std::move(legs->second));
        }
      }
      if (arrow->start_arrowhead && *arrow->start_arrowhead == "arrow") {
        if (auto legs = arrowhead_legs(last[0], last[1])) {
          out.legs.push_back(std::move(legs->first));
          out.legs.push_back(std::move(legs->second));
        }
      }
    }
  }
  return out;
}

std::vector<Part> outline(const Element& e, bool exact) {
  Outline o = outline_parts(e, exact);
  for (auto& leg : o.legs) o.parts.push_back(std::move(leg));
  // The move is needed, since returning a member of a local would copy.
  return std::move(o.parts);
}

}  // namespace whiteboard::render::rough
