/*
 * Feeds JSON parameters to `math_render` and compares the draw list or the error that comes back.
 * The layout tests go through `render_ok`, which turns a refusal into a test failure and passes an
 * accepted source on to the recorder. The tables for size and source call `math_render` directly,
 * because they compare error codes and messages. The last test needs no formula: it hands
 * `draw_list` a box built by hand. Sizes and positions are floats widened to double, so exact
 * expectations repeat the same float arithmetic.
 */
#include "math/render.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "support.hpp"

namespace {

using math::command::math_render;

json::Value render_ok(const json::Value& params) {
  auto r = math_render(params);
  if (!r) {
    // A non-fatal failure with a null result lets a helper that returns a value report the
    // refusal, since the ASSERT macros work only in void functions.
    ADD_FAILURE() << params.dump() << ": " << r.error().code << ": " << r.error().message;
    return nullptr;
  }
  mt::record_accepted(params.at("src").get<std::string>());
  return *r;
}

std::string compact(const json::Value& v) { return json::write_compact(v).value(); }

// Compares whole strings, so key order and number spelling count too. The long digits are floats
// printed as doubles: 2.4f widens to 2.4000000953674316.
TEST(Render, DrawListJsonForTheSimplestFormulas) {
  EXPECT_EQ(compact(render_ok({{"src", ""}})), R"({"depth":0.0,"height":0.0,"items":[],"width":0.0})");
  EXPECT_EQ(compact(render_ok({{"src", "x"}})),
            R"({"depth":2.4000000953674316,"height":7.200000286102295,"items":[)"
            R"({"baseline_y":0.0,"face":"italic","kind":"glyphs","size":12.0,"text":"x","x":0.0}],"width":6.0})");
}

// Neighbouring letters share one glyph run, so `xy` is one item, while the operator in `x+y`
// splits it into three. A root draws its sign as a path first, then the bar as a rule.
TEST(Render, ItemsOfEachKind) {
  const auto out = render_ok({{"src", "xy"}});
  ASSERT_EQ(out["items"].size(), 1u);
  EXPECT_EQ(out["items"][0]["text"], "xy");
  EXPECT_EQ(render_ok({{"src", "x+y"}})["items"].size(), 3u);

  const auto root = render_ok({{"src", "\\sqrt{x}"}});
  const auto& path = root["items"][0];
  EXPECT_EQ(path["kind"], "path");
  EXPECT_EQ(path.size(), 3u);  // kind, points, stroke
  ASSERT_EQ(path["points"].size(), 4u);
  // The products stay in float and are widened last, about 0.3 * 6.12 = 1.836; double arithmetic
  // would differ in the low digits and fail the exact comparison.
  EXPECT_EQ(path["points"][2], json::Value::array({static_cast<double>(0.3f * (0.75f * 8.16f)), 0.0}));
  EXPECT_EQ(path["stroke"], static_cast<double>(0.04f * 12.0f));
  const auto& rule = root["items"][1];
  // The first key being `h` shows that members are iterated in sorted order, not with `kind` in
  // front.
  EXPECT_EQ(compact(rule.items().begin().key()), "\"h\"");
  EXPECT_EQ(rule["kind"], "rule");
  EXPECT_EQ(rule.size(), 5u);  // h, kind, w, x, y
  EXPECT_EQ(rule["w"], 6.0);
}

TEST(Render, DisplayStyleStacksLimits) {
  const auto display = render_ok({{"src", "\\sum_{i=1}^n i"}, {"display", true}});
  const auto inline_ = render_ok({{"src", "\\sum_{i=1}^n i"}});
  // In display style the enlarged sign is centred over its wider lower limit;
  // inline the limits are scripts after the sign and its kern.
  EXPECT_EQ(display["items"][0]["size"], static_cast<double>(1.4f * 12.0f));
  // The exact offset depends on the width of the lower limit, so only its sign is checked.
  EXPECT_GT(display["items"][0]["x"].get<double>(), 0.0);
  EXPECT_EQ(inline_["items"][0]["size"], 12.0);
  EXPECT_EQ(inline_["items"][0]["x"], 0.0);
  EXPECT_EQ(inline_["items"][1]["text"], "n");
  // The upper limit comes before the lower one in the item list, hence index 1.
  EXPECT_NEAR(inline_["items"][1]["x"].get<double>(), 6.6, 1e-5);
  // A display flag that is not a boolean counts as absent.
  EXPECT_EQ(render_ok({{"src", "\\sum_{i=1}^n i"}, {"display", "yes"}}), inline_);
}

struct SizeCase {
  json::Value size;
  const char* error;  // null when accepted
  double glyph_size;
};

// The finite check has to see the double: 1e300 would be infinite as a float, yet it must get the
// range message. In contrast, 1e-50 is above zero as a double but becomes zero as a float, and it
// must be refused.
TEST(Render, SizeParameter) {
  const SizeCase cases[] = {
      {nullptr, nullptr, 12},
      {14, nullptr, 14},
      {512, nullptr, 512},
      {0.5, nullptr, 0.5},
      {0, "`size` must be in (0, 512]", 0},
      {-1, "`size` must be in (0, 512]", 0},
      {513, "`size` must be in (0, 512]", 0},
      {512.0001, "`size` must be in (0, 512]", 0},
      {1e-50, "`size` must be in (0, 512]", 0},
      {1e300, "`size` must be in (0, 512]", 0},
      {std::numeric_limits<double>::quiet_NaN(), "`size` must be finite", 0},
      {std::numeric_limits<double>::infinity(), "`size` must be finite", 0},
      {"14", "`size` must be a number", 0},
      {true, "`size` must be a number", 0},
  };
  for (const auto& c : cases) {
    auto r = math_render({{"src", "x"}, {"size", c.size}});
    if (!c.error) {
      ASSERT_TRUE(r) << c.size.dump();
      EXPECT_EQ((*r)["items"][0]["size"], c.glyph_size) << c.size.dump();
    } else {
      ASSERT_FALSE(r) << c.size.dump();
      EXPECT_EQ(r.error().code, "invalid_params");
      EXPECT_EQ(r.error().message, c.error) << c.size.dump();
    }
  }
  EXPECT_TRUE(math_render({{"src", "x"}}));
}

// The order of checks is the type of `src`, then `size`, then the parse. That is why an unclosed
// `{` with size 0 reports the size, while a numeric `src` with size 0 reports the source.
TEST(Render, SourceErrors) {
  struct Case {
    json::Value params;
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {nullptr, "invalid_params", "`src` must be a string"},
      {json::Value::object(), "invalid_params", "`src` must be a string"},
      {{{"src", 5}}, "invalid_params", "`src` must be a string"},
      {{{"src", std::string(20001, 'x')}}, "invalid_params", "`src` is longer than 20000 characters"},
      // The cap counts characters, so 20000 two-byte characters reach the parser.
      {{{"src", [] {
          std::string s;
          // Each `é` is two bytes in UTF-8, so the string is 40000 bytes long but exactly at the
          // cap of 20000 characters.
          for (int i = 0; i < 20000; ++i) s += "é";
          return s;
        }()}},
       "invalid_math", "math: unexpected `é` at byte 0"},
      {{{"src", "\\frac{1"}}, "invalid_math", "math: unbalanced brace opened at byte 5"},
      // The source is checked before the size.
      {{{"src", "{"}, {"size", 0}}, "invalid_params", "`size` must be in (0, 512]"},
      {{{"src", 1}, {"size", 0}}, "invalid_params", "`src` must be a string"},
  };
  for (const auto& c : cases) {
    auto r = math_render(c.params);
    ASSERT_FALSE(r) << c.params.dump().substr(0, 60);
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_EQ(r.error().message, c.message);
  }
  // Exactly 20000 characters pass; the table above refuses 20001.
  EXPECT_TRUE(math_render({{"src", std::string(20000, 'x')}}));
}

// The nulls are already in the value `draw_list` returns, before any text is written. The
// untouched depth stays 0.0, so one bad number does not affect its neighbours.
TEST(Render, NonFiniteNumbersAreWrittenAsNull) {
  math::draw::MathBox box;
  box.width = NAN;
  box.height = INFINITY;
  box.items.emplace_back(math::draw::Rule{0, -INFINITY, 1, 1});
  const auto out = math::command::draw_list(box);
  EXPECT_TRUE(out["width"].is_null());
  EXPECT_TRUE(out["height"].is_null());
  EXPECT_EQ(out["depth"], 0.0);
  EXPECT_TRUE(out["items"][0]["y"].is_null());
  EXPECT_TRUE(json::write_compact(out).has_value());
}

}  // namespace
