// Box layout of a math syntax tree with pluggable glyph metrics.
//
// Layout never fails: every tree gives a box. It recurses once per tree
// level; a subtree deeper than `kMaxLayoutDepth` levels (impossible for trees
// from the parser, which are at most about 520 deep) is laid out as an empty
// box, so no tree can exhaust the stack here.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "math/draw.hpp"
#include "math/syntax/ast.hpp"

namespace math::layout {

enum class Style : std::uint8_t { Display = 0, Text = 1, Script = 2, ScriptScript = 3 };

inline constexpr int kMaxLayoutDepth = 1024;

// A derived size that is not finite, or not in (0, 100000), becomes 12.
float size_rule(float size);

std::pair<draw::MathBox, syntax::ast::Atom> node_box(const syntax::ast::Node& node, Style style,
                                                     const draw::Metrics& metrics, float size);

// Adds `child` into `target` shifted by (dx, dy), growing the target's extent.
void place(draw::MathBox& target, draw::MathBox&& child, float dx, float dy);

draw::MathBox run_box(std::string_view text, syntax::ast::Face face, const draw::Metrics& metrics, float size);

// Joins adjacent glyph runs of one face, size and baseline that touch.
void merge_runs(std::vector<draw::Item>& items, const draw::Metrics& metrics);

}  // namespace math::layout
