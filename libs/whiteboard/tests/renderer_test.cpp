// A real SVG renderer draws our output: every element kind that the
// standalone drawing shows converts, alone, to a PNG that is not blank.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "json/json.hpp"
#include "whiteboard/doc/board.hpp"
#include "whiteboard/render/export.hpp"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::uint32_t be32(const std::string& s, std::size_t at) {
  return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
}

// True when some pixel of an 8-bit RGBA PNG is not fully transparent black.
// Filtering maps an all-zero image to all-zero bytes whatever the filter, so
// any non-zero byte outside the per-row filter bytes means a drawn pixel.
bool has_ink(const std::string& png) {
  if (png.size() < 33 || png.compare(1, 3, "PNG") != 0) return false;
  std::uint32_t width = be32(png, 16);
  std::string idat;
  for (std::size_t at = 8; at + 8 <= png.size();) {
    std::uint32_t len = be32(png, at);
    std::string type = png.substr(at + 4, 4);
    if (type == "IDAT") idat += png.substr(at + 8, len);
    at += 12 + len;
  }
  std::vector<unsigned char> raw(64 << 20);
  uLongf raw_len = raw.size();
  if (uncompress(raw.data(), &raw_len, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK) return false;
  std::size_t row = 1 + std::size_t(width) * 4;
  for (std::size_t i = 0; i < raw_len; ++i) {
    if (i % row != 0 && raw[i] != 0) return true;
  }
  return false;
}

}  // namespace

// Each element of the all-kinds scene is drawn alone, so a kind that draws
// nothing fails on its own; the SVG's view box is the element's bounding
// box, so any ink is ink inside it. Images, frames and unknown kinds are not
// part of the standalone drawing.
TEST(Renderer, EveryElementKindRendersVisibly) {
  if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "rsvg-convert is not installed";
  using whiteboard::doc::board::Whiteboard;
  using whiteboard::doc::model::ElementKind;
  auto scene = json::parse(slurp(fs::path(VT_TEST_DATA) / "all-kinds.excalidraw"), 64);
  ASSERT_TRUE(scene.has_value());

  fs::path dir = fs::temp_directory_path() / ("wb-render-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::set<std::size_t> kinds;
  for (const json::Value& element : (*scene)["elements"]) {
    json::Value alone = *scene;
    alone["elements"] = json::Value::array({element});
    auto text = json::write_compact(alone);
    ASSERT_TRUE(text.has_value());
    auto board = Whiteboard::from_str(*text);
    ASSERT_TRUE(board) << board.error().message();
    ASSERT_EQ(board->elements.size(), 1u);
    const std::size_t kind = board->elements[0].kind.value.index();
    kinds.insert(kind);
    const std::string type = element["type"].get<std::string>();
    const std::string svg = whiteboard::render::export_::export_svg(*board);
    const bool drawn = !std::holds_alternative<whiteboard::doc::model::Image>(board->elements[0].kind.value) &&
                       !std::holds_alternative<whiteboard::doc::model::Frame>(board->elements[0].kind.value) &&
                       !std::holds_alternative<whiteboard::doc::model::Other>(board->elements[0].kind.value);
    if (!drawn) {
      EXPECT_EQ(svg.find("<path"), std::string::npos) << type;
      EXPECT_EQ(svg.find("<text"), std::string::npos) << type;
      continue;
    }
    std::ofstream(dir / "scene.svg", std::ios::binary | std::ios::trunc) << svg;
    std::string cmd = "rsvg-convert -w 400 -o '" + (dir / "scene.png").string() + "' '" + (dir / "scene.svg").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << svg;
    EXPECT_TRUE(has_ink(slurp(dir / "scene.png"))) << type << " draws nothing: " << svg;
  }
  fs::remove_all(dir);
  // The scene holds every kind the reader knows.
  EXPECT_EQ(kinds.size(), std::variant_size_v<decltype(ElementKind::value)>);
}
