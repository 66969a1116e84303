// Seeded hand-drawn outlines of rectangles, ellipses, diamonds, lines and
// arrows, in single precision. The same element always gives the same points;
// every coordinate is finite and within +-1e6.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "whiteboard/doc/model.hpp"

namespace whiteboard::render::rough {

struct Pt {
  float x = 0;
  float y = 0;
};
using Part = std::vector<Pt>;

struct Outline {
  std::vector<Part> parts;
  std::vector<Part> legs;  // arrowhead strokes, end legs before start legs
};

// A double as single precision via its shortest decimal spelling; not finite
// gives 0, otherwise limited to [-1e6, 1e6].
float narrow(double v);

Outline outline_parts(const doc::model::Element& element, bool exact);
// The parts followed by the arrowhead legs.
std::vector<Part> outline(const doc::model::Element& element, bool exact);
// Two legs of length 12 at `tip`, or none when the stroke is too short.
std::optional<std::pair<Part, Part>> arrowhead_legs(Pt tip, Pt from);
// Element-frame points onto the page, in place.
void place(const doc::model::Element& element, Part& points);

}  // namespace whiteboard::render::rough
