// Any bytes as a font file: the reader answers with a face or a font error,
// and a face answers every lookup with a glyph below its glyph count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fonts/truetype.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto face = pdf::fonts::truetype::Face::parse(bytes);
  if (!face) {
    if (face.error().kind != pdf::error::Error::Kind::Font || face.error().message.empty()) std::abort();
    return 0;
  }
  for (char32_t c : {U'a', U'A', U' ', U'\u00e9', U'\uffff', U'\U0001F600', char32_t(0x10FFFF)}) {
    std::uint16_t g = face->glyph(c);
    if (g != 0 && g >= face->num_glyphs) std::abort();
    (void)face->advance(g ? g : 1);
  }
  return 0;
}
