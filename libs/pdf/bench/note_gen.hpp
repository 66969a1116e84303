// Generated notes of a given size holding every block kind, with images,
// for the export benchmarks.
#pragma once

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

#include "image_fixtures.hpp"
#include "map_assets.hpp"
#include "pdf/opts.hpp"

namespace note_gen {

// The repeated part of every generated note, shared with bench/pdf.sh.
inline const std::string& note_unit() {
  static const std::string unit = [] {
    std::ifstream in(VT_SOURCE_DIR "/libs/pdf/bench/note-unit.md", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  return unit;
}

inline std::string note_of_size(std::size_t bytes) {
  const std::string& unit = note_unit();
  std::string note = "---\ntitle: Benchmark\ntags: [a, b]\n---\n# Benchmark note\n\n![[pic.png]]\n\n![[photo.jpg]]\n\n";
  while (note.size() + unit.size() <= bytes) note += unit;
  while (note.size() < bytes) note += note.size() + 1 == bytes ? "\n" : "x";
  return note;
}

// The asset source of the generated notes: a PNG and a JPEG.
struct Assets {
  map_assets::MapAssets source;
  Assets() {
    source.images["pic.png"] = image_fixtures::rgba_png(320, 200);
    source.images["photo.jpg"] = image_fixtures::grey_jpeg(256, 128);
  }
};

}  // namespace note_gen
