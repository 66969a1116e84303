// Painting one paginated page into its content stream, link annotations and
// image uses. The only place where flow positions become PDF coordinates
// (origin bottom-left, y up). Never fails: a placement past the slot list is
// skipped and a number that is not finite is written "0.00".
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "fonts/face_set.hpp"
#include "layout/flow.hpp"
#include "layout/paginate.hpp"

namespace pdf::layout::paint {

struct Annot {
  std::string uri;
  std::array<float, 4> rect{};
};

struct Colour {
  float r, g, b;
};

struct Canvas {
  std::string content;
  std::vector<Annot> annots;
  std::vector<std::pair<std::string, std::size_t>> xobjects;

  void fill(Colour c, float x, float y, float w, float h);
  void stroke(Colour c, float x, float y, float w, float h);
};

struct PageGeometry {
  float page_width = 0, page_height = 0, margin = 0, text_width = 0, text_height = 0, footer_band = 0;
};

Canvas paint_page(fonts::FaceSet& faces, const std::vector<Slot>& slots, const std::vector<paginate::Placement>& entries,
                  const PageGeometry& g, const std::optional<std::string>& title, std::size_t page_number,
                  std::size_t page_count);

}  // namespace pdf::layout::paint
