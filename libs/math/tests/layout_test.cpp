/*
 * Compares the boxes that the layout builds from formulas with drawings worked out by hand. A
 * source string goes through lay_out, which parses it, lays it out with TableMetrics and merges
 * its glyph runs; check then compares the box's extents and passes each drawn item to expect_item.
 * Items are matched by position, so the drawing order is part of what the tables fix. The later
 * tests call node_box, merge_runs and size_rule directly, for sizes, hand-made items and trees
 * that a source string cannot supply.
 */
#include "math/layout.hpp"

#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "math/layout/delim.hpp"
#include "math/syntax/symbols.hpp"
#include "math/table_metrics.hpp"
#include "support.hpp"

namespace {

using math::draw::MathBox;
using math::layout::Style;

// Expected items. Values are worked out by hand at size 12, where every
// glyph is 6 wide, ascent 7.2, descent 2.4, x-height 4.8, rule 0.48, axis 2.4.
struct G {
  std::string text;
  // x is the left edge of the run and y its baseline. y grows upwards from the formula's baseline,
  // so a superscript has a positive y and a subscript a negative one.
  float x, y, size;
  const char* face;
};
struct R {
  // x and y give the lower left corner. A fraction bar with y 2.16 and h 0.48 therefore spans 2.16
  // to 2.64, and its middle is the axis at 2.4.
  float x, y, w, h;
};
struct PathPoint {
  // Position in the drawn path's own point list, so a case can name a few telling points of a long
  // curve and leave out the rest.
  std::size_t index;
  float x, y;
};
struct P {
  // The full number of points the path must have, which may be larger than the number listed in
  // points.
  std::size_t count;
  std::vector<PathPoint> points;
};
using Want = std::variant<G, R, P>;

struct LayoutCase {
  const char* src;
  bool display;
  // depth is the extent below the baseline, given as a positive number: a plain glyph at size 12
  // has height 7.2 and depth 2.4.
  float width, height, depth;
  std::vector<Want> items;
};

// Absorbs float rounding in sums such as 6 + 8/3 while staying far below the smallest distance the
// tables use.
constexpr float kTol = 1e-3f;

// The alternative held by want decides which kind of item got must be. A fatal assertion here
// leaves only this function, so check still goes on to the remaining items of the case; where is
// the text that tells their messages apart.
void expect_item(const math::draw::Item& got, const Want& want, const std::string& where) {
  if (const auto* g = std::get_if<G>(&want)) {
    const auto* run = std::get_if<math::draw::Glyphs>(&got);
    ASSERT_TRUE(run) << where << ": expected glyphs " << g->text;
    EXPECT_EQ(run->text, g->text) << where;
    EXPECT_NEAR(run->x, g->x, kTol) << where << " x of " << g->text;
    EXPECT_NEAR(run->y, g->y, kTol) << where << " y of " << g->text;
    EXPECT_NEAR(run->size, g->size, kTol) << where << " size of " << g->text;
    EXPECT_EQ(math::syntax::symbols::face_name(run->face), g->face) << where << " face of " << g->text;
  } else if (const auto* r = std::get_if<R>(&want)) {
    const auto* rule = std::get_if<math::draw::Rule>(&got);
    ASSERT_TRUE(rule) << where << ": expected a rule";
    EXPECT_NEAR(rule->x, r->x, kTol) << where;
    EXPECT_NEAR(rule->y, r->y, kTol) << where;
    EXPECT_NEAR(rule->w, r->w, kTol) << where;
    EXPECT_NEAR(rule->h, r->h, kTol) << where;
  } else {
    const auto& p = std::get<P>(want);
    const auto* path = std::get_if<math::draw::Path>(&got);
    ASSERT_TRUE(path) << where << ": expected a path";
    // Fatal because the loop below indexes the path with numbers from the table; a shorter path
    // would be read out of bounds.
    ASSERT_EQ(path->points.size(), p.count) << where;
    // The stroke is not part of P: each drawn path in these tables is set at size 12 and must have
    // the rule thickness of that size.
    EXPECT_NEAR(path->stroke, 0.48f, kTol) << where;
    for (const auto& pt : p.points) {
      EXPECT_NEAR(path->points[pt.index].x, pt.x, kTol) << where << " point " << pt.index;
      EXPECT_NEAR(path->points[pt.index].y, pt.y, kTol) << where << " point " << pt.index;
    }
  }
}

// Gives the box as it stands after merging, so the tables list joined runs: "ab" is one item, not
// two. The style passed in is only the outer one; commands such as \dfrac can still change it
// further in.
MathBox lay_out(const char* src, bool display, float size = 12) {
  const math::TableMetrics metrics;
  auto root = mt::parse_ok(src);
  auto box = math::layout::node_box(root, display ? Style::Display : Style::Text, metrics, size).first;
  math::layout::merge_runs(box.items, metrics);
  return box;
}

void check(const LayoutCase& c) {
  const std::string where = std::string(c.src) + (c.display ? " (display)" : "");
  const MathBox box = lay_out(c.src, c.display);
  EXPECT_NEAR(box.width, c.width, kTol) << where << " width";
  EXPECT_NEAR(box.height, c.height, kTol) << where << " height";
  EXPECT_NEAR(box.depth, c.depth, kTol) << where << " depth";
  // Fatal, since the loop indexes both lists with one counter. Extents are checked first, so they
  // are reported even when the number of items is wrong.
  ASSERT_EQ(box.items.size(), c.items.size()) << where;
  for (std::size_t i = 0; i < c.items.size(); ++i) expect_item(box.items[i], c.items[i], where + " item " + std::to_string(i));
}

// Spaces are fractions of the size: the gap on either side of + is 4/18 of 12, or 8/3, and the one
// after \sin is 3/18 of 12, or 2, which puts x at 18 + 2 = 20. Space adds to the width without
// making an item, even at the end of a row. For the display sum, size 16.8 gives ascent 10.08 and
// descent 3.36; its middle is at 3.36, so it moves down by 0.96 to reach the axis at 2.4.
TEST(Layout, RowsSpaceNeighboursByClassAndMergeTouchingRuns) {
  const LayoutCase cases[] = {
      {"", false, 0, 0, 0, {}},
      {"x", false, 6, 7.2f, 2.4f, {G{"x", 0, 0, 12, "italic"}}},
      {"ab", false, 12, 7.2f, 2.4f, {G{"ab", 0, 0, 12, "italic"}}},
      {"a+b", false, 18 + 16.0f / 3, 7.2f, 2.4f,
       {G{"a", 0, 0, 12, "italic"}, G{"+", 6 + 8.0f / 3, 0, 12, "roman"}, G{"b", 12 + 16.0f / 3, 0, 12, "italic"}}},
      {"-x", false, 12 + 8.0f / 3, 7.2f, 2.4f, {G{"−", 0, 0, 12, "symbol"}, G{"x", 6 + 8.0f / 3, 0, 12, "italic"}}},
      {"a\\,b", false, 14, 7.2f, 2.4f, {G{"a", 0, 0, 12, "italic"}, G{"b", 8, 0, 12, "italic"}}},
      {"a\\!b", false, 10, 7.2f, 2.4f, {G{"a", 0, 0, 12, "italic"}, G{"b", 4, 0, 12, "italic"}}},
      {"a\\quad b", false, 24, 7.2f, 2.4f, {G{"a", 0, 0, 12, "italic"}, G{"b", 18, 0, 12, "italic"}}},
      {"a\\,", false, 8, 7.2f, 2.4f, {G{"a", 0, 0, 12, "italic"}}},
      {"\\sin x", false, 26, 7.2f, 2.4f, {G{"sin", 0, 0, 12, "roman"}, G{"x", 20, 0, 12, "italic"}}},
      {"a\\mathrm{+}b", false, 18, 7.2f, 2.4f,
       {G{"a", 0, 0, 12, "italic"}, G{"+", 6, 0, 12, "roman"}, G{"b", 12, 0, 12, "italic"}}},
      {"\\text{ab c}", false, 24, 7.2f, 2.4f, {G{"ab c", 0, 0, 12, "roman"}}},
      // A display operator is enlarged 1.4 times and centred on the axis.
      {"a\\sum b", true, 24.4f, 9.12f, 4.32f,
       {G{"a", 0, 0, 12, "italic"}, G{"∑", 8, -0.96f, 16.8f, "roman"}, G{"b", 18.4f, 0, 12, "italic"}}},
  };
  for (const auto& c : cases) check(c);
}

// Scripts are set at 0.7 of the size, 8.4, and start 0.6 after the base. In x^2_1 they would sit
// at 3.6 and -1.2, where they overlap by 1.92; the required gap is also 1.92, so each moves by
// half of 3.84, to 5.52 and -3.12. A script inside a script is halved again, from 8.4 to 4.2,
// while a fraction in a script sets its parts at 0.7 of 8.4, or 5.88. Limits are centred instead:
// n is 4.2 wide over a sum of 8.4, so it starts at 2.1.
TEST(Layout, ScriptsAndLimits) {
  const LayoutCase cases[] = {
      // Raised 0.75 xh and dropped 0.25 xh, then pushed apart to a 4 rt gap.
      {"x^2_1", false, 10.8f, 10.56f, 4.8f,
       {G{"x", 0, 0, 12, "italic"}, G{"2", 6.6f, 5.52f, 8.4f, "roman"}, G{"1", 6.6f, -3.12f, 8.4f, "roman"}}},
      {"x'", false, 10.8f, 8.64f, 2.4f, {G{"x", 0, 0, 12, "italic"}, G{"′", 6.6f, 3.6f, 8.4f, "roman"}}},
      {"x^{y^{z}}", false, 13.32f, 8.64f, 2.4f,
       {G{"x", 0, 0, 12, "italic"}, G{"y", 6.6f, 3.6f, 8.4f, "italic"}, G{"z", 11.22f, 6.12f, 4.2f, "italic"}}},
      {"x_{\\frac{1}{2}}", false, 9.54f, 7.2f, 8.424f,
       {G{"x", 0, 0, 12, "italic"}, R{6.6f, 0.312f, 2.94f, 0.336f}, G{"1", 6.6f, 2.496f, 5.88f, "roman"},
        G{"2", 6.6f, -7.248f, 5.88f, "roman"}}},
      {"\\sum_{i}^{n}", true, 8.4f, 16.8f, 12.0f,
       {G{"∑", 0, -0.96f, 16.8f, "roman"}, G{"n", 2.1f, 11.76f, 8.4f, "italic"}, G{"i", 2.1f, -10.32f, 8.4f, "italic"}}},
      {"\\sum_{i}^{n}", false, 10.8f, 10.5f, 4.86f,
       {G{"∑", 0, 0, 12, "roman"}, G{"n", 6.6f, 5.46f, 8.4f, "italic"}, G{"i", 6.6f, -3.18f, 8.4f, "italic"}}},
      // Integrals keep scripts in display style, raised to clear the sign.
      {"\\int_0^1", true, 13.2f, 11.64f, 6.0f,
       {G{"∫", 0, -0.96f, 16.8f, "symbol"}, G{"1", 9.0f, 6.6f, 8.4f, "roman"}, G{"0", 9.0f, -4.32f, 8.4f, "roman"}}},
      // The absent upper limit is an empty box above the name.
      {"\\lim_{x}", true, 18, 8.16f, 10.08f, {G{"lim", 0, 0, 12, "roman"}, G{"x", 6.9f, -8.4f, 8.4f, "italic"}}},
  };
  for (const auto& c : cases) check(c);
}

// In text style the parts of a fraction shrink to 8.4, in display style they stay at 12, and
// \dfrac gives the display result in either. The narrower part is centred: c under ab starts at
// (8.4 - 4.2) / 2 = 2.1. A root's tick ends at 7.92, the middle of the bar that spans 7.68 to
// 8.16. The index of a root is drawn last and raises the height to 9.6 + 5.04 = 14.64 without
// widening the box.
TEST(Layout, FractionsRootsAndAccents) {
  const LayoutCase cases[] = {
      {"\\frac{a}{b}", false, 4.2f, 10.32f, 10.32f,
       {R{0, 2.16f, 4.2f, 0.48f}, G{"a", 0, 5.28f, 8.4f, "italic"}, G{"b", 0, -8.64f, 8.4f, "italic"}}},
      {"\\frac{a}{b}", true, 6, 13.2f, 13.2f,
       {R{0, 2.16f, 6, 0.48f}, G{"a", 0, 6.0f, 12, "italic"}, G{"b", 0, -10.8f, 12, "italic"}}},
      {"\\dfrac{a}{b}", false, 6, 13.2f, 13.2f,
       {R{0, 2.16f, 6, 0.48f}, G{"a", 0, 6.0f, 12, "italic"}, G{"b", 0, -10.8f, 12, "italic"}}},
      {"\\frac{ab}{c}", false, 8.4f, 10.32f, 10.32f,
       {R{0, 2.16f, 8.4f, 0.48f}, G{"ab", 0, 5.28f, 8.4f, "italic"}, G{"c", 2.1f, -8.64f, 8.4f, "italic"}}},
      {"\\sqrt{x}", false, 12.12f, 8.16f, 2.4f,
       {P{4, {{0, 0, 4.488f}, {1, 1.1016f, 0.9792f}, {2, 1.836f, 0}, {3, 6.12f, 7.92f}}},
        R{6.12f, 7.68f, 6, 0.48f}, G{"x", 6.12f, 0, 12, "italic"}}},
      {"\\sqrt[3]{x}", false, 12.12f, 14.64f, 2.4f,
       {P{4, {{0, 0, 4.488f}, {3, 6.12f, 7.92f}}}, R{6.12f, 7.68f, 6, 0.48f}, G{"x", 6.12f, 0, 12, "italic"},
        G{"3", 0, 9.6f, 8.4f, "roman"}}},
      {"\\hat{x}", false, 6, 13.44f, 2.4f, {G{"x", 0, 0, 12, "italic"}, G{"\u0302", 0.9f, 8.4f, 8.4f, "roman"}}},
  };
  for (const auto& c : cases) check(c);
}

// A single letter fits, so its delimiters are glyphs. The fraction is 20.64 tall, so they are
// drawn to that height, with a width that follows from it: 0.35 of it for a parenthesis, 7.224,
// 0.28 for an angle, 5.7792, and 0.22 for a bracket, 4.5408. Bars are rules of thickness 0.48, and
// \Vert is two of them with an equal gap, 1.44 in all. The empty delimiter, a dot, takes no width
// and draws nothing.
TEST(Layout, DelimitersAreGlyphsWhenTheyFitAndDrawnOtherwise) {
  const LayoutCase cases[] = {
      {"\\left( x \\right)", false, 18, 7.2f, 2.4f,
       {G{"(", 0, 0, 12, "symbol"}, G{"x", 6, 0, 12, "italic"}, G{")", 12, 0, 12, "symbol"}}},
      {"\\left. x \\right|", false, 12, 7.2f, 2.4f, {G{"x", 0, 0, 12, "italic"}, G{"|", 6, 0, 12, "symbol"}}},
      {"\\left( \\frac{a}{b} \\right)", false, 18.648f, 10.32f, 10.32f,
       {P{13, {{0, 7.224f, 10.32f}, {3, 1.806f, 5.16f}, {6, 0, 0}, {12, 7.224f, -10.32f}}},
        R{7.224f, 2.16f, 4.2f, 0.48f}, G{"a", 7.224f, 5.28f, 8.4f, "italic"}, G{"b", 7.224f, -8.64f, 8.4f, "italic"},
        P{13, {{0, 11.424f, 10.32f}, {6, 18.648f, 0}, {12, 11.424f, -10.32f}}}}},
      {"\\left. \\frac{a}{b} \\right|", false, 4.68f, 10.32f, 10.32f,
       {R{0, 2.16f, 4.2f, 0.48f}, G{"a", 0, 5.28f, 8.4f, "italic"}, G{"b", 0, -8.64f, 8.4f, "italic"},
        R{4.2f, -10.32f, 0.48f, 20.64f}}},
      {"\\left\\langle \\frac{a}{b} \\right\\rangle", false, 15.7584f, 10.32f, 10.32f,
       {P{3, {{0, 5.7792f, 10.32f}, {1, 0, 0}, {2, 5.7792f, -10.32f}}}, R{5.7792f, 2.16f, 4.2f, 0.48f},
        G{"a", 5.7792f, 5.28f, 8.4f, "italic"}, G{"b", 5.7792f, -8.64f, 8.4f, "italic"},
        P{3, {{0, 9.9792f, 10.32f}, {1, 15.7584f, 0}, {2, 9.9792f, -10.32f}}}}},
      {"\\left\\lfloor \\frac{a}{b} \\right\\rceil", false, 13.2816f, 10.32f, 10.32f,
       {P{3, {{0, 0, 10.32f}, {1, 0, -10.32f}, {2, 4.5408f, -10.32f}}}, R{4.5408f, 2.16f, 4.2f, 0.48f},
        G{"a", 4.5408f, 5.28f, 8.4f, "italic"}, G{"b", 4.5408f, -8.64f, 8.4f, "italic"},
        P{3, {{0, 8.7408f, 10.32f}, {1, 13.2816f, 10.32f}, {2, 13.2816f, -10.32f}}}}},
      {"\\left[ \\frac{a}{b} \\right]", false, 13.2816f, 10.32f, 10.32f,
       {P{4, {{0, 4.5408f, 10.32f}, {1, 0, 10.32f}, {2, 0, -10.32f}, {3, 4.5408f, -10.32f}}},
        R{4.5408f, 2.16f, 4.2f, 0.48f}, G{"a", 4.5408f, 5.28f, 8.4f, "italic"},
        G{"b", 4.5408f, -8.64f, 8.4f, "italic"},
        P{4, {{0, 8.7408f, 10.32f}, {1, 13.2816f, 10.32f}, {2, 13.2816f, -10.32f}, {3, 8.7408f, -10.32f}}}}},
      {"\\left\\Vert \\frac{a}{b} \\right\\Vert", false, 7.08f, 10.32f, 10.32f,
       {R{0, -10.32f, 0.48f, 20.64f}, R{0.96f, -10.32f, 0.48f, 20.64f}, R{1.44f, 2.16f, 4.2f, 0.48f},
        G{"a", 1.44f, 5.28f, 8.4f, "italic"}, G{"b", 1.44f, -8.64f, 8.4f, "italic"}, R{5.64f, -10.32f, 0.48f, 20.64f},
        R{6.6f, -10.32f, 0.48f, 20.64f}}},
  };
  for (const auto& c : cases) check(c);
}

// Two rows have baselines at 6.6 and -6.6, so the box reaches from 13.8 down to -9.0 and its
// middle is 2.4, the axis. Columns stand 3.6 apart, which puts b at 9.6. In aligned the first
// column is flush right, so a starts at 6 above the second letter of cc, and the next one is flush
// left. Drawn delimiters scale with the total height of 22.8: the brace of cases is 0.4 of it,
// 9.12, and the parentheses of \binom are 0.35 of it, 7.98.
TEST(Layout, EnvironmentsCentreOnTheAxis) {
  const LayoutCase cases[] = {
      // The short first row leaves the third column empty.
      {"\\begin{matrix}a&b\\\\c&d&e\\end{matrix}", false, 25.2f, 13.8f, 9.0f,
       {G{"a", 0, 6.6f, 12, "italic"}, G{"b", 9.6f, 6.6f, 12, "italic"}, G{"c", 0, -6.6f, 12, "italic"},
        G{"d", 9.6f, -6.6f, 12, "italic"}, G{"e", 19.2f, -6.6f, 12, "italic"}}},
      {"\\begin{cases}x\\end{cases}", false, 12, 7.2f, 2.4f,
       {G{"{", 0, 0, 12, "symbol"}, G{"x", 6, 0, 12, "italic"}}},
      {"\\begin{cases}x\\\\y\\end{cases}", false, 15.12f, 13.8f, 9.0f,
       {P{52,
          {{0, 9.12f, 13.8f}, {12, 5.016f, 8.1f}, {25, 0, 2.4f}, {26, 0, 2.4f}, {38, 5.016f, -3.3f},
           {51, 9.12f, -9.0f}}},
        G{"x", 9.12f, 6.6f, 12, "italic"}, G{"y", 9.12f, -6.6f, 12, "italic"}}},
      {"\\begin{vmatrix}a\\\\b\\end{vmatrix}", false, 6.96f, 13.8f, 9.0f,
       {R{0, -9.0f, 0.48f, 22.8f}, G{"a", 0.48f, 6.6f, 12, "italic"}, G{"b", 0.48f, -6.6f, 12, "italic"},
        R{6.48f, -9.0f, 0.48f, 22.8f}}},
      {"\\begin{aligned}a&=b\\\\cc&=d\\end{aligned}", false, 27.3333f + 3.6f, 13.8f, 9.0f,
       {G{"a", 6, 6.6f, 12, "italic"}, G{"=", 15.6f, 6.6f, 12, "roman"}, G{"b", 24.9333f, 6.6f, 12, "italic"},
        G{"cc", 0, -6.6f, 12, "italic"}, G{"=", 15.6f, -6.6f, 12, "roman"}, G{"d", 24.9333f, -6.6f, 12, "italic"}}},
      {"\\binom12", false, 21.96f, 13.8f, 9.0f,
       {P{13, {{0, 7.98f, 13.8f}, {6, 0, 2.4f}, {12, 7.98f, -9.0f}}}, G{"1", 7.98f, 6.6f, 12, "roman"},
        G{"2", 7.98f, -6.6f, 12, "roman"}, P{13, {{0, 13.98f, 13.8f}, {6, 21.96f, 2.4f}, {12, 13.98f, -9.0f}}}}},
  };
  for (const auto& c : cases) check(c);
}

TEST(Layout, DerivedSizesOutsideTheRangeFallBackTo12) {
  using math::layout::size_rule;
  // Sizes inside the range must come back unchanged, hence the exact comparison.
  EXPECT_EQ(size_rule(8.4f), 8.4f);
  EXPECT_EQ(size_rule(99999.0f), 99999.0f);
  // Both ends are excluded: 0 and 100000 already fall back, while 99999 above does not. NaN is
  // listed on its own because it compares false with any bound.
  for (float bad : {0.0f, -1.0f, 100000.0f, INFINITY, -INFINITY, NAN}) EXPECT_EQ(size_rule(bad), 12.0f) << bad;

  // A script of a formula set at a size that is not a number gets 12, and
  // so does one whose size underflows to 0 (half the smallest float).
  const math::TableMetrics metrics;
  auto root = mt::parse_ok("x^2");
  auto box = math::layout::node_box(root, Style::Text, metrics, NAN).first;
  ASSERT_EQ(box.items.size(), 2u);
  // Item 1 is the superscript. NaN times any script factor is still NaN, so only the fallback can
  // produce a 12 here.
  EXPECT_EQ(std::get<math::draw::Glyphs>(box.items[1]).size, 12.0f);
  root = mt::parse_ok("x^{y^z}");
  // 1e-45f rounds to the smallest positive float. Taking 0.7 of it rounds back to the same value,
  // so y keeps a size above 0 and the underflow shows only at the second script level, which is
  // why the source nests two.
  box = math::layout::node_box(root, Style::Text, metrics, 1e-45f).first;
  ASSERT_FALSE(box.items.empty());
  EXPECT_EQ(std::get<math::draw::Glyphs>(box.items.back()).text, "z");
  EXPECT_EQ(std::get<math::draw::Glyphs>(box.items.back()).size, 12.0f);
}

TEST(Layout, MergeRunsJoinsOnlyTouchingRunsOfOneFaceSizeAndBaseline) {
  using math::draw::Glyphs;
  using math::syntax::ast::Face;
  const math::TableMetrics metrics;
  // Each run after c differs from its neighbour in one respect. d starts 0.02 after the end at 18,
  // which is past the tolerance, while b's 0.005 is within it. e, f and g each start exactly where
  // the run before them ends, so only the face, the rule between or the baseline can keep them
  // apart.
  std::vector<math::draw::Item> items = {
      Glyphs{"a", 0, 0, 12, Face::Italic},
      Glyphs{"b", 6.005f, 0.005f, 12.005f, Face::Italic},  // within the tolerance
      Glyphs{"c", 12, 0, 12, Face::Italic},                // the merged run now ends at 12
      Glyphs{"d", 18.02f, 0, 12, Face::Italic},            // a gap
      Glyphs{"e", 24.02f, 0, 12, Face::Roman},             // another face
      math::draw::Rule{0, 0, 1, 1},
      Glyphs{"f", 30.02f, 0, 12, Face::Roman},             // a rule stands between
      Glyphs{"g", 36.02f, 0.5f, 12, Face::Roman},          // another baseline
  };
  math::layout::merge_runs(items, metrics);
  // The result is flattened to one list of strings, with a word for anything that is not a glyph
  // run, so a single comparison covers the joins, the order and the survival of the rule.
  std::vector<std::string> texts;
  for (const auto& it : items)
    texts.push_back(std::holds_alternative<Glyphs>(it) ? std::get<Glyphs>(it).text : "rule");
  EXPECT_EQ(texts, (std::vector<std::string>{"abc", "d", "e", "rule", "f", "g"}));
}

TEST(Layout, MaximalParserNestingLaysOutAndTooDeepTreesStaySafe) {
  const math::TableMetrics metrics;
  std::string src;
  // 255 roots and the x inside them are the deepest nesting the parser accepts, so this source
  // takes the layout as deep as parsed input of this kind can.
  for (int i = 0; i < 255; ++i) src += "\\sqrt";
  src += " x";
  auto root = mt::parse_ok(src);
  auto box = math::layout::node_box(root, Style::Display, metrics, 12).first;
  // Each root adds a tick and a bar; the radicand is drawn last.
  ASSERT_EQ(box.items.size(), 255u * 2 + 1);
  EXPECT_TRUE(std::holds_alternative<math::draw::Glyphs>(box.items.back()));

  // A tree built by hand deeper than the layout's bound is cut, not overflowed.
  math::syntax::ast::Node deep = math::syntax::ast::Glyph{U'x', math::syntax::ast::Atom::Ord,
                                                          math::syntax::ast::Face::Italic};
  // Each pass wraps the tree so far in one more row, which puts the glyph three times deeper than
  // the bound. Moving keeps a pass cheap; copying would walk the whole tree every time.
  for (int i = 0; i < 3 * math::layout::kMaxLayoutDepth; ++i) {
    math::syntax::ast::Row row;
    row.items.push_back(std::move(deep));
    deep = std::move(row);
  }
  auto cut = math::layout::node_box(deep, Style::Text, metrics, 12).first;
  // The only glyph lies below the cut, and rows draw nothing themselves, so an empty list shows
  // that the descent stopped before reaching it.
  EXPECT_TRUE(cut.items.empty());
}

}  // namespace

namespace {

// In display style, where does the subscript of `\name_x` go, and is the
// base enlarged? Limits centre the script under the base; scripts follow it.
struct OperatorCase {
  const char* name;
  bool limits;
  bool enlarged;
};

// The two flags are independent: \bigoplus takes limits without growing, \int grows without taking
// limits, and \sum does both. Each source is laid out in display style, since in text style \sum
// keeps its size and puts its scripts at the side.
TEST(Layout, WhichOperatorsTakeLimitsAndGrowInDisplayStyle) {
  const OperatorCase cases[] = {
      {"sum", true, true},        {"prod", true, true},       {"coprod", true, true},
      {"bigcup", true, true},     {"bigcap", true, true},     {"bigoplus", true, false},
      {"bigotimes", true, false}, {"bigvee", true, false},    {"bigwedge", true, false},
      {"int", false, true},       {"oint", false, true},      {"iint", false, false},
      {"iiint", false, false},    {"lim", true, false},       {"max", true, false},
      {"min", true, false},       {"sup", true, false},       {"inf", true, false},
      {"limsup", true, false},    {"liminf", true, false},    {"det", true, false},
      {"gcd", true, false},       {"Pr", true, false},        {"sin", false, false},
      {"cos", false, false},      {"tan", false, false},      {"cot", false, false},
      {"sec", false, false},      {"csc", false, false},      {"arcsin", false, false},
      {"arccos", false, false},   {"arctan", false, false},   {"sinh", false, false},
      {"cosh", false, false},     {"tanh", false, false},     {"coth", false, false},
      {"log", false, false},      {"ln", false, false},       {"lg", false, false},
      {"exp", false, false},      {"arg", false, false},      {"deg", false, false},
      {"dim", false, false},      {"ker", false, false},      {"hom", false, false},
  };
  for (const auto& c : cases) {
    const std::string src = std::string("\\") + c.name + "_x";
    const MathBox box = lay_out(src.c_str(), true);
    // The name is one run however many letters it has, so base and subscript are the only items,
    // in that order.
    ASSERT_EQ(box.items.size(), 2u) << src;
    const auto& base = std::get<math::draw::Glyphs>(box.items[0]);
    const auto& sub = std::get<math::draw::Glyphs>(box.items[1]);
    // The product is written with the factor and size in float, as an exact comparison needs; a
    // rounded literal could differ in the last bit.
    EXPECT_EQ(base.size, c.enlarged ? 1.4f * 12 : 12.0f) << src;
    if (c.limits) {
      // Centred: the script's middle lies under the base's middle.
      EXPECT_NEAR(sub.x + 4.2f / 2, box.width / 2, kTol) << src;
    } else {
      // The script is one glyph of size 8.4 and so 4.2 wide. Set beside the base it ends the box:
      // for \int it starts at 8.4 + 0.6 = 9 and the width is 13.2.
      EXPECT_NEAR(sub.x, box.width - 4.2f, kTol) << src;
    }
  }
}

}  // namespace
