// Inline content: a block's text and the note items inside it turned into
// styled pieces (emphasis markers read from the text, items rendered as their
// own pieces), line wrapping to a width, and text measuring. One pass each,
// linear in the characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "layout/flow.hpp"
#include "markdown/document.hpp"

namespace pdf::layout {

// An item of the note relative to the start of the text it lies in.
struct Zone {
  std::size_t start = 0, end = 0;
  const markdown::ItemKind* kind = nullptr;
};

namespace inlines {

enum Emphasis : std::uint8_t { kBold = 1, kItalic = 2, kStrike = 4, kCode = 8 };

std::vector<Piece> runs(std::string_view text, const std::vector<Zone>& items, const Style& base);
void flush(std::string& buffer, std::vector<Piece>& pieces, const Style& base, std::uint8_t bits);

}  // namespace inlines

namespace wrap {

std::vector<std::vector<Piece>> wrap(std::vector<Piece> pieces, fonts::FaceSet& faces, float max_width);
float text_width(std::string_view text, FontRole role, fonts::FaceSet& faces, float size);

}  // namespace wrap

}  // namespace pdf::layout
