// Reading scenes: defaults, lenient absent members, strict present ones, and
// the first failing member in reading order.
#include <gtest/gtest.h>

#include <string>

#include "whiteboard/doc/board.hpp"

using whiteboard::doc::board::Whiteboard;
using namespace whiteboard::doc::model;

namespace {

// Splices the text in unchecked, so one argument can hold several elements separated by commas, or
// something that is no element at all.
std::string scene_with(const std::string& element) {
  return R"({"type":"excalidraw","version":2,"elements":[)" + element + "]}";
}

std::string error_of(const std::string& text) {
  auto r = Whiteboard::from_str(text);
  return r ? std::string("ok") : r.error().message();
}

Element only_element(const std::string& element) {
  auto r = Whiteboard::from_str(scene_with(element));
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  EXPECT_EQ(r->elements.size(), 1u);
  return std::move(r->elements.at(0));
}

}  // namespace

TEST(Reader, EmptyObjectIsAnEmptyScene) {
  auto r = Whiteboard::from_str("{}");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->elements.empty());
  EXPECT_EQ(r->app_state, json::Value::object());
  EXPECT_EQ(r->files, json::Value::object());
  EXPECT_EQ(r->other, json::Value::object());
}

// The values mirror the fallback arguments in Element::from_value. With no `type` the kind is
// Other with an empty name.
TEST(Reader, DefaultsOfAnEmptyElement) {
  Element e = only_element("{}");
  EXPECT_EQ(e.id, "");
  EXPECT_EQ(e.background_color, "transparent");
  EXPECT_EQ(e.stroke_width, 1);
  EXPECT_EQ(e.roughness, 1);
  EXPECT_EQ(e.opacity, 100);
  EXPECT_EQ(e.seed, 1u);
  EXPECT_EQ(e.version, 1u);
  EXPECT_FALSE(e.is_deleted);
  ASSERT_TRUE(std::holds_alternative<Other>(e.kind.value));
  EXPECT_EQ(std::get<Other>(e.kind.value).type, "");
}

// The top level is more lenient than an element: a wrong `version` or `appState` is no error, and
// null elements count as none. Only `source` is left over, so the known members do not reach
// `other` even when their value was of no use.
TEST(Reader, TopLevelMembers) {
  auto r = Whiteboard::from_str(
      R"({"type":"x","version":"y","elements":null,"appState":5,"files":{"f":1},"source":"s"})");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->elements.empty());
  EXPECT_EQ(r->app_state, json::Value::object());
  EXPECT_EQ(r->files["f"], 1);
  EXPECT_EQ(r->other.size(), 1u);
  EXPECT_EQ(r->other["source"], "s");
}

// Each row pairs a text with the full message. The seeds fail for a fraction, a sign and a size,
// as 1e20 is above the 64-bit limit of about 1.8e19. A bad entry in a member list such as groupIds
// is reported under the list's name, while a bad member of a binding is reported under its own.
TEST(Reader, Errors) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"[]", "expected a json object"},
      {"\"s\"", "expected a json object"},
      {"12", "expected a json object"},
      {scene_with("1"), "expected a json object"},
      {R"({"elements":{}})", "field `elements` has an unsupported value"},
      {scene_with(R"({"x":"12"})"), "field `x` has an unsupported value"},
      {scene_with(R"({"seed":7.5})"), "field `seed` has an unsupported value"},
      {scene_with(R"({"seed":-7})"), "field `seed` has an unsupported value"},
      {scene_with(R"({"seed":1e20})"), "field `seed` has an unsupported value"},
      {scene_with(R"({"opacity":2.5})"), "field `opacity` has an unsupported value"},
      {scene_with(R"({"fillStyle":3})"), "field `fillStyle` has an unsupported value"},
      {scene_with(R"({"groupIds":["a",1]})"), "field `groupIds` has an unsupported value"},
      {scene_with(R"({"boundElements":[1]})"), "field `boundElements` has an unsupported value"},
      {scene_with(R"({"type":"line","points":[[1]]})"), "field `points` has an unsupported value"},
      {scene_with(R"({"type":"freedraw","points":[[1,"2"]]})"), "field `points` has an unsupported value"},
      {scene_with(R"({"type":"freedraw","pressures":[0.5,"x"]})"), "field `pressures` has an unsupported value"},
      {scene_with(R"({"type":"text","fontFamily":true})"), "field `fontFamily` has an unsupported value"},
      {scene_with(R"({"type":"arrow","startBinding":3})"), "field `startBinding` has an unsupported value"},
      {scene_with(R"({"type":"arrow","endBinding":{"focus":"a"}})"), "field `focus` has an unsupported value"},
      // The first wrong member in reading order is the one named.
      {scene_with(R"({"type":"line","points":5,"x":"a","strokeWidth":"b"})"), "field `x` has an unsupported value"},
      {scene_with(R"({"x":1},{"y":"bad"},{"x":"worse"})"), "field `y` has an unsupported value"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;
}

// Whitespace after the document is accepted; other text is not. Only the prefix is compared, so
// the wording after it is free to change.
TEST(Reader, InvalidJsonAndTrailingText) {
  EXPECT_TRUE(error_of("{} x").starts_with("invalid json: ")) << error_of("{} x");
  EXPECT_EQ(error_of("{} \t\r\n"), "ok");
  EXPECT_TRUE(error_of("{").starts_with("invalid json: "));
}

TEST(Reader, NestingLimit) {
  auto nested = [](int depth) {
    std::string s = R"({"other":)";
    for (int i = 0; i < depth - 1; ++i) s += '[';
    for (int i = 0; i < depth - 1; ++i) s += ']';
    return s + "}";
  };
  // The outer object and the member's arrays together make `depth` levels.
  EXPECT_EQ(error_of(nested(127)), "ok");
  // The level limit is 127, and breaking it is reported as invalid json, with no error kind of its
  // own.
  EXPECT_TRUE(error_of(nested(128)).starts_with("invalid json: "));
}

TEST(Reader, SizeAndElementLimits) {
  // 33554432 is 32 * 1024 * 1024. Padding with spaces reaches the limit exactly, which is still
  // accepted; one more byte is not.
  std::string big(33554432, ' ');
  big.replace(0, 2, "{}");
  EXPECT_EQ(error_of(big), "ok");
  big.push_back(' ');
  EXPECT_EQ(error_of(big), "document larger than 33554432 bytes");

  // Exactly 100000 elements are still accepted, so the limit is inclusive.
  std::string many = R"({"elements":[)";
  for (int i = 0; i < 100000; ++i) many += i ? ",{}" : "{}";
  EXPECT_EQ(error_of(many + "]}"), "ok");
  // Too many elements fails before any item is looked at.
  EXPECT_EQ(error_of(many + ",5]}"), "more than 100000 elements");
}

// Whole numbers written as floats are accepted for integer members. The largest 64-bit value has
// to survive exactly, which a detour through double would break by rounding it to 2^64. Too large
// a roughness is held at 255 instead of failing, and null counts as absent.
TEST(Reader, Numbers) {
  EXPECT_EQ(only_element(R"({"seed":7.0})").seed, 7u);
  EXPECT_EQ(only_element(R"({"seed":-0.0})").seed, 0u);
  EXPECT_EQ(only_element(R"({"seed":1e3})").seed, 1000u);
  EXPECT_EQ(only_element(R"({"seed":18446744073709551615})").seed, 18446744073709551615ull);
  EXPECT_EQ(only_element(R"({"roughness":300})").roughness, 255);
  EXPECT_EQ(only_element(R"({"x":null})").x, 0);
  EXPECT_EQ(only_element(R"({"x":-3})").x, -3);
}

TEST(Reader, KindsAndTheirMembers) {
  // Kind names are case-sensitive, so this is no rectangle, and its points are kept unread among
  // the other members.
  Element other = only_element(R"({"type":"Rectangle","points":[[1,2]]})");
  ASSERT_TRUE(std::holds_alternative<Other>(other.kind.value));
  EXPECT_EQ(std::get<Other>(other.kind.value).type, "Rectangle");
  EXPECT_TRUE(other.other.contains("points"));

  Element line = only_element(R"({"type":"line","points":[[1,2,3],[4,5]]})");
  const auto& pts = std::get<Line>(line.kind.value).points;
  ASSERT_EQ(pts.size(), 2u);
  EXPECT_EQ(pts[0].x, 1);
  EXPECT_EQ(pts[0].y, 2);

  Element text = only_element(R"({"type":"text","fontFamily":3,"text":"hi"})");
  EXPECT_EQ(std::get<Text>(text.kind.value).font_family, "3");
  EXPECT_EQ(std::get<Text>(text.kind.value).font_size, 20);

  // A null binding is the same as none. In the other one, `extra` is kept and the missing `focus`
  // stays empty instead of becoming 0.
  Element arrow = only_element(
      R"({"type":"arrow","startBinding":null,"endBinding":{"elementId":"b","gap":4,"extra":true},"endArrowhead":"arrow"})");
  const auto& a = std::get<Arrow>(arrow.kind.value);
  EXPECT_FALSE(a.start_binding);
  ASSERT_TRUE(a.end_binding);
  EXPECT_EQ(a.end_binding->element_id, "b");
  EXPECT_EQ(a.end_binding->gap, 4);
  EXPECT_FALSE(a.end_binding->focus);
  EXPECT_EQ(a.end_binding->other["extra"], true);
  EXPECT_EQ(a.end_arrowhead, "arrow");

  EXPECT_EQ(only_element(R"({"fillStyle":"Hachure"})").fill_style, FillStyle::Solid);
  EXPECT_EQ(only_element(R"({"fillStyle":"cross-hatch"})").fill_style, FillStyle::CrossHatch);
  EXPECT_EQ(only_element(R"({"strokeStyle":"dashed"})").stroke_style, StrokeStyle::Dashed);
}

// The later x replaces the earlier one, and once read it is gone from `other`, where only `custom`
// remains.
TEST(Reader, UnknownMembersAreKeptAndLastDuplicateWins) {
  Element e = only_element(R"({"x":1,"x":2,"custom":{"a":[1]}})");
  EXPECT_EQ(e.x, 2);
  EXPECT_EQ(e.other["custom"]["a"][0], 1);
  EXPECT_EQ(e.other.size(), 1u);
}
