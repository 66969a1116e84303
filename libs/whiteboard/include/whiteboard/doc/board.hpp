// One whiteboard scene (the JSON scene format of `.excalidraw` and `.draw`
// files). Reading fails as a whole or not at all: no partial scene survives.
// Limits: 32 MiB of text, 100000 elements, 127 levels of nesting.
#pragma once

#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "whiteboard/doc/model.hpp"
#include "whiteboard/error.hpp"
#include "whiteboard/render/geometry.hpp"

namespace whiteboard::doc::board {

struct Whiteboard {
  std::vector<model::Element> elements;
  json::Value app_state = json::Value::object();
  json::Value files = json::Value::object();
  json::Value other = json::Value::object();

  static std::expected<Whiteboard, error::Error> from_str(std::string_view text);
  static std::expected<Whiteboard, error::Error> from_value(json::Value&& value);

  // The rectangle holding every element not deleted, or nothing.
  std::optional<render::geometry::Rect> bounding_box() const;
};

}  // namespace whiteboard::doc::board
