// A face set where every printable ASCII character is half an em wide (size
// 10: 5 points), so layout tests can state exact geometry.
#pragma once

#include "font_builder.hpp"
#include "fonts/face_set.hpp"

namespace layout_fixtures {

inline pdf::fonts::FaceSet half_em_faces() {
  auto f = font_builder::Font::basic(100, 1);
  f.tables["hmtx"] = std::string("\x01\xF4\x00\x00", 4);  // 500 units
  f.tables["cmap"] = font_builder::cmap({{3, 1, font_builder::format4({{' ', '~', std::uint32_t(1 - ' ')}})}});
  auto file = pdf::opts::SharedBytes::copy(f.bytes());
  pdf::opts::FontSet set{{file, {}}, {file, {}}, std::nullopt, {file, {}}};
  return std::move(*pdf::fonts::FaceSet::make(set));
}

}  // namespace layout_fixtures
