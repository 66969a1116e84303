/*
 * Turns parsed json scene members into typed elements. Element::from_value takes ownership of one
 * json object, wraps it in codec::Fields and reads the shared members first, then lets
 * ElementKind::decode read `type` and the members of that kind from the same Fields. Bindings and
 * bound elements are decoded the same way from their own nested objects. Members that were not
 * taken end up in `other`, so `rest()` has to be the last read. The first member with a wrong type
 * ends the whole decode with its error, which makes the order of the reads part of the behaviour.
 */
#include "whiteboard/doc/model.hpp"

// Reads one member into `target`, returning the error from the enclosing
// function when the member is present with the wrong type.
#define WB_READ(target, expr)                                 \
  do {                                                        \
    auto wb_read_result = (expr);                             \
    if (!wb_read_result) return std::unexpected(wb_read_result.error()); \
    target = std::move(*wb_read_result);                      \
  } while (0)

namespace whiteboard::doc::model {

// Matching is exact and case-sensitive. An unknown name falls back to Solid without an error, so
// "Hachure" gives the same result as "solid".
FillStyle fill_style_from_name(std::string_view name) {
  if (name == "hachure") return FillStyle::Hachure;
  if (name == "cross-hatch") return FillStyle::CrossHatch;
  if (name == "zigzag") return FillStyle::Zigzag;
  return FillStyle::Solid;
}

StrokeStyle stroke_style_from_name(std::string_view name) {
  if (name == "dotted") return StrokeStyle::Dotted;
  if (name == "dashed") return StrokeStyle::Dashed;
  return StrokeStyle::Solid;
}

// Absent and null both mean no binding and are not errors. A present value that is not an object
// fails under the binding's own name, whereas a wrong member inside it fails under the inner name,
// so {"focus":"a"} in endBinding reports `focus`.
std::expected<std::optional<Binding>, Error> Binding::decode(codec::Fields& fields, std::string_view name) {
  auto v = fields.take(name);
  if (!v || v->is_null()) return std::optional<Binding>{};
  if (!v->is_object()) return std::unexpected(Error::unsupported(std::string(name)));
  codec::Fields inner(std::move(*v));
  Binding b;
  WB_READ(b.element_id, inner.text("elementId", ""));
  WB_READ(b.focus, inner.optional_number("focus"));
  WB_READ(b.gap, inner.optional_number("gap"));
  b.other = std::move(inner).rest();
  return std::optional<Binding>(std::move(b));
}

std::expected<BoundElement, Error> BoundElement::from_value(json::Value&& value) {
  if (!value.is_object()) return std::unexpected(Error::not_an_object());
  codec::Fields fields(std::move(value));
  BoundElement b;
  WB_READ(b.id, fields.text("id", ""));
  WB_READ(b.type, fields.text("type", ""));
  b.other = std::move(fields).rest();
  return b;
}

// A name that matches no kind is kept in Other, and the members that came with it stay in `fields`
// for the caller to store. "Rectangle" with points therefore gives Other{"Rectangle"} and leaves
// `points` among the element's other members.
std::expected<ElementKind, Error> ElementKind::decode(codec::Fields& fields) {
  std::string type;
  WB_READ(type, fields.text("type", ""));
  if (type == "rectangle") return ElementKind{Rectangle{}};
  if (type == "ellipse") return ElementKind{Ellipse{}};
  if (type == "diamond") return ElementKind{Diamond{}};
  if (type == "arrow") {
    Arrow a;
    WB_READ(a.points, fields.points("points"));
    WB_READ(a.start_binding, Binding::decode(fields, "startBinding"));
    WB_READ(a.end_binding, Binding::decode(fields, "endBinding"));
    WB_READ(a.start_arrowhead, fields.optional_text("startArrowhead"));
    WB_READ(a.end_arrowhead, fields.optional_text("endArrowhead"));
    return ElementKind{std::move(a)};
  }
  if (type == "line") {
    Line l;
    WB_READ(l.points, fields.points("points"));
    return ElementKind{std::move(l)};
  }
  if (type == "freedraw") {
    Freedraw f;
    WB_READ(f.points, fields.points("points"));
    std::vector<json::Value> pressures;
    WB_READ(pressures, fields.take_array("pressures"));
    f.pressures.reserve(pressures.size());
    for (const auto& p : pressures) {
      // One entry that is not a number rejects the whole element under the array's name; nothing
      // is skipped, so pressures keep their positions.
      if (!p.is_number()) return std::unexpected(Error::unsupported("pressures"));
      f.pressures.push_back(p.get<double>());
    }
    return ElementKind{std::move(f)};
  }
  if (type == "text") {
    Text t;
    WB_READ(t.text, fields.text("text", ""));
    WB_READ(t.font_size, fields.number<double>("fontSize", 20));
    // A number is accepted too and becomes text, so 3 is stored as "3".
    WB_READ(t.font_family, fields.text_or_number("fontFamily", "1"));
    WB_READ(t.text_align, fields.text("textAlign", "left"));
    WB_READ(t.vertical_align, fields.text("verticalAlign", "top"));
    WB_READ(t.container_id, fields.optional_text("containerId"));
    return ElementKind{std::move(t)};
  }
  if (type == "image") {
    Image i;
    WB_READ(i.file_id, fields.text("fileId", ""));
    return ElementKind{std::move(i)};
  }
  if (type == "frame") {
    Frame f;
    WB_READ(f.name, fields.text("name", ""));
    return ElementKind{std::move(f)};
  }
  return ElementKind{Other{std::move(type)}};
}

// Null for kinds without points. Arrow, line and freedraw give a pointer that can still lead to an
// empty vector, so callers test both. It points into this object and dies with it or when `value`
// is replaced.
const std::vector<Point>* ElementKind::points() const {
  if (auto* a = std::get_if<Arrow>(&value)) return &a->points;
  if (auto* l = std::get_if<Line>(&value)) return &l->points;
  if (auto* f = std::get_if<Freedraw>(&value)) return &f->points;
  return nullptr;
}

std::expected<Element, Error> Element::from_value(json::Value&& value) {
  if (!value.is_object()) return std::unexpected(Error::not_an_object());
  codec::Fields fields(std::move(value));
  Element e;
  WB_READ(e.id, fields.text("id", ""));
  WB_READ(e.x, fields.number<double>("x", 0));
  WB_READ(e.y, fields.number<double>("y", 0));
  WB_READ(e.width, fields.number<double>("width", 0));
  WB_READ(e.height, fields.number<double>("height", 0));
  WB_READ(e.angle, fields.number<double>("angle", 0));
  WB_READ(e.stroke_color, fields.text("strokeColor", ""));
  WB_READ(e.background_color, fields.text("backgroundColor", "transparent"));
  std::string style;
  WB_READ(style, fields.text("fillStyle", "solid"));
  e.fill_style = fill_style_from_name(style);
  WB_READ(e.stroke_width, fields.number<double>("strokeWidth", 1));
  WB_READ(style, fields.text("strokeStyle", "solid"));
  e.stroke_style = stroke_style_from_name(style);
  WB_READ(e.roughness, fields.number<std::uint8_t>("roughness", 1));
  WB_READ(e.opacity, fields.number<std::uint8_t>("opacity", 100));
  WB_READ(e.seed, fields.number<std::uint64_t>("seed", 1));
  WB_READ(e.version, fields.number<std::uint64_t>("version", 1));
  WB_READ(e.version_nonce, fields.number<std::uint64_t>("versionNonce", 0));
  WB_READ(e.is_deleted, fields.flag("isDeleted"));
  WB_READ(e.group_ids, fields.texts("groupIds"));
  std::vector<json::Value> bound;
  WB_READ(bound, fields.objects("boundElements"));
  e.bound_elements.reserve(bound.size());
  for (auto& item : bound) {
    BoundElement b;
    WB_READ(b, BoundElement::from_value(std::move(item)));
    e.bound_elements.push_back(std::move(b));
  }
  WB_READ(e.link, fields.optional_text("link"));
  WB_READ(e.locked, fields.flag("locked"));
  WB_READ(e.updated, fields.number<std::uint64_t>("updated", 0));
  // Read after the shared members: a line with a bad `x` and bad `points` reports `x`.
  WB_READ(e.kind, ElementKind::decode(fields));
  e.other = std::move(fields).rest();
  return e;
}

}  // namespace whiteboard::doc::model
