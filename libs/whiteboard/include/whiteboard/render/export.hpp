// The standalone SVG drawing of a scene: one line of text, strokes and text
// only, numbers with two decimals. It cannot fail and is a pure function of
// the scene. Characters XML 1.0 forbids never reach the output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "whiteboard/doc/board.hpp"

namespace whiteboard::render::export_ {

std::string export_svg(const doc::board::Whiteboard& board);

// Appends one path element; nothing for an empty list.
void write_path(std::string& out, const std::vector<doc::codec::Point>& points,
                const doc::model::Element& element, bool closed);

// The five XML special characters as entities; characters XML 1.0 forbids
// are dropped.
std::string escape(std::string_view text);

// Fixed-point with two decimals, ties to even on the exact value.
void write_number(std::string& out, double v);

}  // namespace whiteboard::render::export_
