// The SVG export and the seeded outlines. Expected path data was worked out
// independently from the drawing rules (single-precision arithmetic in the
// stated order), not copied from this code's output.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <string>

#include "whiteboard/doc/board.hpp"
#include "whiteboard/render/export.hpp"
#include "whiteboard/render/geometry.hpp"
#include "whiteboard/render/rough.hpp"

using whiteboard::doc::board::Whiteboard;
namespace rough = whiteboard::render::rough;
namespace geometry = whiteboard::render::geometry;
using whiteboard::render::export_::export_svg;

namespace {

Whiteboard scene(const std::string& elements) {
  auto r = Whiteboard::from_str(R"({"elements":[)" + elements + "]}");
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return std::move(*r);
}

std::string svg(const std::string& elements) { return export_svg(scene(elements)); }

// Collects the text of each path up to its closing quote. Path data is numbers, letters and
// spaces, so it holds no quote of its own.
std::vector<std::string> path_data(const std::string& doc) {
  std::vector<std::string> out;
  const std::string open = "<path d=\"";
  for (auto at = doc.find(open); at != std::string::npos; at = doc.find(open, at + 1)) {
    auto start = at + open.size();
    out.push_back(doc.substr(start, doc.find('"', start) - start));
  }
  return out;
}

constexpr const char* kHead = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"";

}  // namespace

// A deleted element must not widen the view either: had it counted, the box would be 5.00 by 5.00.
TEST(Export, EmptyAndDeletedScenes) {
  std::string empty = std::string(kHead) + "0.00 0.00 1.00 1.00\"></svg>";
  EXPECT_EQ(svg(""), empty);
  EXPECT_EQ(svg(R"({"type":"rectangle","width":5,"height":5,"isDeleted":true})"), empty);
}

// Roughness 0 gives a single unjittered part. Its first corner is repeated at the end and the path
// is closed with Z as well. An unset stroke colour becomes currentColor and an unset width 1.
TEST(Export, ExactRectangle) {
  EXPECT_EQ(svg(R"({"type":"rectangle","x":10,"y":20,"width":100,"height":50,"roughness":0})"),
            std::string(kHead) +
                "10.00 20.00 100.00 50.00\"><path d=\"M 10.00 20.00 L 110.00 20.00 L 110.00 70.00 L 10.00 70.00 "
                "L 10.00 20.00 Z\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"1.00\"/></svg>");
}

// Pins the generator, the order of draws and the float arithmetic to two decimals. The solid
// rectangle has two passes and the dashed diamond one. Lines gain a point at each end from the
// overshoot, so two points become four. The arrow adds four legs after its passes, those of the
// end first, starting at 180.32, the overshoot tip of the second pass.
TEST(Export, SeededOutlines) {
  struct Case {
    const char* element;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {R"({"type":"rectangle","x":10,"y":20,"width":100,"height":50,"roughness":1,"seed":42})",
       {"M 11.16 19.69 L 109.78 20.05 L 109.63 70.00 L 9.84 70.58 Z",
        "M 10.84 19.05 L 111.12 20.09 L 109.82 69.98 L 9.94 70.74 Z"}},
      {R"({"type":"diamond","x":-5,"y":3,"width":40,"height":-30,"roughness":2,"seed":7,"strokeStyle":"dashed"})",
       {"M 13.05 3.88 L 35.18 18.80 L 13.79 35.03 L -6.47 16.81 Z"}},
      {R"({"type":"line","x":0,"y":0,"width":30,"height":40,"points":[[0,0],[30,40]],"roughness":2,"seed":9})",
       {"M -0.56 -3.17 L 0.23 -2.14 L 31.26 39.12 L 31.85 39.91",
        "M -1.78 0.15 L -0.65 1.58 L 28.78 38.59 L 29.77 39.84"}},
      {R"({"type":"arrow","x":100,"y":50,"width":80,"height":0,"points":[[0,0],[80,0]],"roughness":1,"seed":12345,
           "endArrowhead":"arrow","startArrowhead":"arrow"})",
       {"M 98.90 50.90 L 99.61 50.89 L 180.54 50.17 L 182.05 50.15",
        "M 100.39 50.66 L 100.90 50.66 L 179.17 50.73 L 180.32 50.73", "M 180.32 50.73 L 170.05 44.53",
        "M 180.32 50.73 L 170.03 56.90", "M 100.39 50.66 L 110.66 56.85", "M 100.39 50.66 L 110.67 44.48"}},
  };
  for (const auto& c : cases) {
    std::string doc = svg(c.element);
    EXPECT_EQ(path_data(doc), c.paths) << c.element;
    EXPECT_EQ(doc, svg(c.element)) << "not deterministic";
  }
}

TEST(Outline, PartCounts) {
  auto parts = [](const std::string& element) {
    return rough::outline(scene(element).elements.at(0), false);
  };
  EXPECT_EQ(parts(R"({"type":"rectangle","width":10,"height":10,"strokeStyle":"dotted"})").size(), 1u);
  // A single point has no direction to extend, so both passes keep one point.
  auto line1 = parts(R"({"type":"line","points":[[3,4]]})");
  ASSERT_EQ(line1.size(), 2u);
  EXPECT_EQ(line1[0].size(), 1u);
  EXPECT_EQ(parts(R"({"type":"line","points":[[0,0],[5,5]],"roughness":0})").at(0).size(), 2u);
  EXPECT_TRUE(parts(R"({"type":"line"})").empty());
  // Rough ellipses have 32 points plus the repeated first; the exact outline below repeats it once
  // more, giving 34.
  auto ellipse = parts(R"({"type":"ellipse","width":10,"height":4})");
  ASSERT_EQ(ellipse.size(), 2u);
  EXPECT_EQ(ellipse[0].size(), 33u);
  EXPECT_EQ(parts(R"({"type":"ellipse","width":10,"height":4,"roughness":0})").at(0).size(), 34u);
  // Two passes plus two legs make four; an arrowhead name other than "arrow" adds no legs.
  EXPECT_EQ(parts(R"({"type":"arrow","points":[[0,0],[10,0]],"endArrowhead":"arrow"})").size(), 4u);
  EXPECT_EQ(parts(R"({"type":"arrow","points":[[0,0],[10,0]],"endArrowhead":"triangle"})").size(), 2u);
  // The last pass's end points coincide: no legs.
  EXPECT_EQ(parts(R"({"type":"arrow","points":[[0,0],[0,0]],"roughness":0,"endArrowhead":"arrow"})").size(), 1u);
  EXPECT_TRUE(parts(R"({"type":"text","width":10})").empty());
}

TEST(Outline, JitterStaysWithinTheAmplitude) {
  auto element = scene(R"({"type":"rectangle","x":10,"y":20,"width":100,"height":50,"seed":77})").elements.at(0);
  // The corners with no jitter. The angle is 0, so an offset in local units is the same on the
  // page, and the default roughness of 1 allows 1.2.
  const float exact[4][2] = {{10, 20}, {110, 20}, {110, 70}, {10, 70}};
  auto parts = rough::outline(element, false);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_NE(parts[0][0].x, parts[1][0].x);
  for (const auto& part : parts) {
    ASSERT_EQ(part.size(), 4u);
    for (int i = 0; i < 4; ++i) {
      EXPECT_LE(std::fabs(part[i].x - exact[i][0]), 1.2f);
      EXPECT_LE(std::fabs(part[i].y - exact[i][1]), 1.2f);
    }
  }
  auto other_seed = element;
  other_seed.seed = 78;
  EXPECT_NE(rough::outline(other_seed, false)[0][0].x, parts[0][0].x);
  auto wild = element;
  // Anything above 3 counts as 3, so with the same seed both give the same point.
  wild.roughness = 200;
  auto capped = element;
  capped.roughness = 3;
  EXPECT_EQ(rough::outline(wild, false)[0][1].x, rough::outline(capped, false)[0][1].x);
}

TEST(Outline, Clamping) {
  // x is first cut to 1e6, and the right corners, at 1e6 + 10, are cut again after placement.
  auto far = scene(R"({"type":"rectangle","x":1e7,"y":0,"width":10,"height":10,"roughness":0})").elements.at(0);
  auto parts = rough::outline(far, false);
  for (const auto& p : parts.at(0)) EXPECT_EQ(p.x, 1e6f);
  EXPECT_EQ(rough::narrow(std::nan("")), 0.0f);
  EXPECT_EQ(rough::narrow(0.1), 0.1f);
}

TEST(Export, ViewBoxAndFreedraw) {
  EXPECT_TRUE(svg(R"({"type":"rectangle","x":5,"y":5})").starts_with(std::string(kHead) + "5.00 5.00 1.00 1.00\""));

  std::string pts;
  // 10000 points is the most that is smoothed. The first is (0, 0), which a sizeless element maps
  // to its own position.
  for (int i = 0; i < 10000; ++i) pts += (i ? "," : "") + std::string("[") + std::to_string(i % 7) + "," + std::to_string(i % 5) + "]";
  auto drawn = path_data(svg(R"({"type":"freedraw","x":500,"y":300,"points":[)" + pts + "]}"));
  ASSERT_EQ(drawn.size(), 1u);
  // Three samples for each of the 9999 segments, all after the opening M.
  EXPECT_EQ(std::count(drawn[0].begin(), drawn[0].end(), 'L'), 29997);
  EXPECT_TRUE(drawn[0].starts_with("M 500.00 300.00 L ")) << drawn[0].substr(0, 40);

  // One point more and the stroke is dropped, but the view box still covers it because bounds use
  // the unsmoothed points.
  std::string too_many = svg(R"({"type":"freedraw","x":0,"y":0,"points":[)" + pts + ",[90,90]]}");
  EXPECT_TRUE(path_data(too_many).empty());
  EXPECT_TRUE(too_many.starts_with(std::string(kHead) + "0.00 0.00 90.00 90.00\""));

  auto three = geometry::smooth_points({{0, 0}, {3, 0}, {6, 3}});
  ASSERT_TRUE(three);
  ASSERT_EQ(three->size(), 7u);
  // Each third output is an input point: index 3 is (3, 0) and index 6 is (6, 3).
  EXPECT_NEAR((*three)[3].x, 3, 1e-12);
  EXPECT_NEAR((*three)[6].y, 3, 1e-12);
  EXPECT_EQ(geometry::smooth_points({{1, 2}, {3, 4}})->size(), 2u);

  EXPECT_TRUE(svg(R"({"type":"rectangle","x":2e9,"y":0,"width":1,"height":1})")
                  .starts_with(std::string(kHead) + "1000000000.00 0.00 1.00 1.00\""));
}

TEST(Export, TextAndEscaping) {
  // y is 2 plus the font size of 10. U+0001 and U+FFFF are dropped because XML does not allow
  // them, while U+00E9 passes through as its two bytes.
  std::string doc = svg(R"({"type":"text","x":1,"y":2,"angle":1,"fontSize":10,"text":"a<b & \"c\" 'd'\u0001\uFFFF\u00e9"})");
  EXPECT_NE(doc.find(R"(<text x="1.00" y="12.00" fill="" font-size="10.00">a&lt;b &amp; &quot;c&quot; &apos;d&apos;)"
                     "\xc3\xa9</text>"),
            std::string::npos)
      << doc;
  // The quote in the colour must be escaped or it would end the attribute. -0.001 rounds to -0.00
  // and keeps its sign.
  std::string colour = svg(R"({"type":"rectangle","roughness":0,"strokeColor":"#a\"b","strokeWidth":-0.001})");
  EXPECT_NE(colour.find(R"(stroke="#a&quot;b" stroke-width="-0.00")"), std::string::npos) << colour;
}
