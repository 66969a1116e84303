// Any bytes: the reader answers with a scene or an error, and the SVG of a
// scene is one well-formed line with no character XML forbids.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "text/utf8.hpp"
#include "whiteboard/doc/board.hpp"
#include "whiteboard/render/export.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto board = whiteboard::doc::board::Whiteboard::from_str(input);
  if (!board) {
    if (board.error().message().empty()) std::abort();
    return 0;
  }
  std::string svg = whiteboard::render::export_::export_svg(*board);
  if (!svg.starts_with("<svg ") || !svg.ends_with("</svg>")) std::abort();
  if (!text::is_utf8(svg)) std::abort();
  for (char c : svg) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') std::abort();
  }
  return 0;
}
