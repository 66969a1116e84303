/*
 * Turns scene text into a Whiteboard and measures the area its undeleted elements cover. Text is
 * checked for size, parsed, then handed on as a value whose known members are taken out through
 * codec::Fields. The first error at any stage is returned in place of the scene, dropping the
 * elements already read.
 */
#include "whiteboard/doc/board.hpp"

#include <algorithm>

namespace whiteboard::doc::board {

namespace {
// Arrays and objects nested this deep are refused by the reader.
constexpr std::size_t kMaxNesting = 127;
}  // namespace

std::expected<Whiteboard, error::Error> Whiteboard::from_str(std::string_view text) {
  if (text.size() > error::kMaxDocumentBytes) return std::unexpected(error::Error::document_too_large());
  auto value = json::parse(text, kMaxNesting);
  if (!value) return std::unexpected(error::Error::invalid_json(value.error().message));
  return from_value(std::move(*value));
}

std::expected<Whiteboard, error::Error> Whiteboard::from_value(json::Value&& value) {
  if (!value.is_object()) return std::unexpected(error::Error::not_an_object());
  codec::Fields fields(std::move(value));
  auto items = fields.take_array("elements");
  if (!items) return std::unexpected(items.error());
  if (items->size() > error::kMaxElements) return std::unexpected(error::Error::too_many_elements());
  Whiteboard board;
  board.elements.reserve(items->size());
  for (auto& item : *items) {
    auto element = model::Element::from_value(std::move(item));
    if (!element) return std::unexpected(element.error());
    board.elements.push_back(std::move(*element));
  }
  // Taken and discarded unchecked, so that they do not end up in other.
  fields.take("type");
  fields.take("version");
  // A value that is not an object is lost without an error: it has already left fields, so the
  // empty default stays and other does not get it.
  if (auto app = fields.take("appState"); app && app->is_object()) board.app_state = std::move(*app);
  if (auto files = fields.take("files"); files && files->is_object()) board.files = std::move(*files);
  board.other = std::move(fields).rest();
  return board;
}

std::optional<render::geometry::Rect> Whiteboard::bounding_box() const {
  std::optional<render::geometry::Rect> box;
  // Edges are tracked instead of sizes because left and top can still move: x spans 0 to 10 and -5
  // to -2 give left -5, right 10, width 15.
  double right = 0, bottom = 0;
  for (const auto& e : elements) {
    if (e.is_deleted) continue;
    auto r = render::geometry::element_bounds(e);
    if (!box) {
      box = r;
      right = r.left + r.width;
      bottom = r.top + r.height;
      continue;
    }
    box->left = std::min(box->left, r.left);
    box->top = std::min(box->top, r.top);
    right = std::max(right, r.left + r.width);
    bottom = std::max(bottom, r.top + r.height);
  }
  if (box) {
    box->width = right - box->left;
    box->height = bottom - box->top;
  }
  return box;
}

}  // namespace whiteboard::doc::board
