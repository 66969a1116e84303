// The in-memory PDF document the export driver fills after painting and the
// assembly turns into numbered objects.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fonts/face_set.hpp"

namespace pdf::writer::model {

struct Annot {
  std::string uri;
  std::array<float, 4> rect{};  // left, bottom, right, top
};

struct Page {
  std::string content;  // uncompressed
  std::vector<Annot> annots;
  std::vector<std::pair<std::string, std::size_t>> xobjects;  // resource name, index into Model::xobjects
};

struct Xobject {
  std::string dict;  // opened with "<<", without /Length and the closing
  std::string data;  // the stream bytes, already encoded
  std::unique_ptr<Xobject> smask;
};

struct Info {
  std::optional<std::string> title;
  std::optional<std::string> creation_date;
};

struct Model {
  std::vector<Page> pages;
  std::vector<fonts::FontOut> fonts;
  std::vector<Xobject> xobjects;
  Info info;
  float page_width = 0, page_height = 0;
};

}  // namespace pdf::writer::model
