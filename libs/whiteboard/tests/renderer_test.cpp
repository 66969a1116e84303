// A real SVG renderer draws our output: the scene with every element kind
// converts to a PNG that is not blank.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

TEST(Renderer, EveryElementKindRendersVisibly) {
  if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "rsvg-convert is not installed";
  auto board = whiteboard::doc::board::Whiteboard::from_str(slurp(fs::path(VT_TEST_DATA) / "all-kinds.excalidraw"));
  ASSERT_TRUE(board) << board.error().message();
  std::string svg = whiteboard::render::export_::export_svg(*board);

  fs::path dir = fs::temp_directory_path() / ("wb-render-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "scene.svg", std::ios::binary) << svg;
  std::string cmd = "rsvg-convert -w 400 -o '" + (dir / "scene.png").string() + "' '" + (dir / "scene.svg").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << svg;
  EXPECT_TRUE(has_ink(slurp(dir / "scene.png")));
  fs::remove_all(dir);
}
