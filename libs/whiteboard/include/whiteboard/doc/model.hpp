// The elements of a whiteboard scene, read leniently: a missing or null
// member takes its default, an unknown member is kept unchanged among the
// element's other members, and a present member of the wrong type fails the
// read naming that member.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/json.hpp"
#include "whiteboard/doc/codec.hpp"
#include "whiteboard/error.hpp"

namespace whiteboard::doc::model {

using codec::Point;
using error::Error;

enum class FillStyle { Solid, Hachure, CrossHatch, Zigzag };
enum class StrokeStyle { Solid, Dotted, Dashed };

FillStyle fill_style_from_name(std::string_view name);
StrokeStyle stroke_style_from_name(std::string_view name);

// Where an arrow end is attached.
struct Binding {
  std::string element_id;
  std::optional<double> focus;
  std::optional<double> gap;
  json::Value other = json::Value::object();

  // Reads member `name` ("startBinding" or "endBinding") out of `fields`.
  static std::expected<std::optional<Binding>, Error> decode(codec::Fields& fields, std::string_view name);
};

struct BoundElement {
  std::string id;
  std::string type;
  json::Value other = json::Value::object();

  static std::expected<BoundElement, Error> from_value(json::Value&& value);
};

struct Rectangle {};
struct Ellipse {};
struct Diamond {};
struct Arrow {
  std::vector<Point> points;
  std::optional<Binding> start_binding;
  std::optional<Binding> end_binding;
  std::optional<std::string> start_arrowhead;
  std::optional<std::string> end_arrowhead;
};
struct Line {
  std::vector<Point> points;
};
struct Freedraw {
  std::vector<Point> points;
  std::vector<double> pressures;
};
struct Text {
  std::string text;
  double font_size = 20;
  std::string font_family = "1";
  std::string text_align = "left";
  std::string vertical_align = "top";
  std::optional<std::string> container_id;
};
struct Image {
  std::string file_id;
};
struct Frame {
  std::string name;
};
// Any other "type"; the type text itself is kept.
struct Other {
  std::string type;
};

struct ElementKind {
  std::variant<Rectangle, Ellipse, Diamond, Arrow, Line, Freedraw, Text, Image, Frame, Other> value;

  // Consumes "type" and the kind's own members.
  static std::expected<ElementKind, Error> decode(codec::Fields& fields);

  // The points of arrows, lines and freedraw strokes; nothing for the rest.
  const std::vector<Point>* points() const;
};

struct Element {
  std::string id;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double angle = 0;
  std::string stroke_color;
  std::string background_color = "transparent";
  FillStyle fill_style = FillStyle::Solid;
  double stroke_width = 1;
  StrokeStyle stroke_style = StrokeStyle::Solid;
  std::uint8_t roughness = 1;
  std::uint8_t opacity = 100;
  std::uint64_t seed = 1;
  std::uint64_t version = 1;
  std::uint64_t version_nonce = 0;
  bool is_deleted = false;
  std::vector<std::string> group_ids;
  std::vector<BoundElement> bound_elements;
  std::optional<std::string> link;
  bool locked = false;
  std::uint64_t updated = 0;
  ElementKind kind{Other{}};
  json::Value other = json::Value::object();

  static std::expected<Element, Error> from_value(json::Value&& value);
};

}  // namespace whiteboard::doc::model
