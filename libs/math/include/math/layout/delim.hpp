// Delimiters around a body: glyphs when the body fits a glyph's extent,
// otherwise drawn shapes (paths and rules) of the body's height and depth.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "math/draw.hpp"

namespace math::layout::delim {

draw::MathBox wrap(std::optional<char32_t> left, draw::MathBox&& body, std::optional<char32_t> right,
                   const draw::Metrics& metrics, float size);

// One delimiter `ch` sized for a body of height `h` and depth `d`. A
// character without a drawn shape stays a glyph.
draw::MathBox delim_item(char32_t ch, const draw::Metrics& metrics, float size, float h, float d);

// The cubic segments (start, control, control, end) sampled at t = i/12,
// i = 0..12, each: 13 points per segment, joints repeated.
using Segment = std::array<draw::Point, 4>;
std::vector<draw::Point> brace_points(const std::vector<Segment>& segments);

}  // namespace math::layout::delim
