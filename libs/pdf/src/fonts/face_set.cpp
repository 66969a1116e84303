/*
 * Fills four face slots and records which glyphs the document uses. The inline `glyph` calls
 * `resolve` on a cache miss, which notes the width and text; `font_outs` turns those notes into
 * the writer's records, so it belongs after the last lookup.
 */
#include "fonts/face_set.hpp"

#include "text/utf8.hpp"

namespace pdf::fonts {

std::expected<FaceSet, error::Error> FaceSet::make(const opts::FontSet& fonts) {
  FaceSet set;
  // The slot numbers skip 2, which belongs to italic and is filled below.
  const std::pair<std::size_t, const opts::FontFile*> order[] = {{0, &fonts.regular}, {1, &fonts.bold}, {3, &fonts.mono}};
  for (auto [slot, file] : order) {
    auto face = truetype::Face::parse(file->data.view());
    if (!face) return std::unexpected(face.error());
    set.faces_[slot] = std::move(*face);
    set.files_[slot] = *file;
  }
  if (fonts.italic) {
    auto face = truetype::Face::parse(fonts.italic->data.view());
    if (!face) return std::unexpected(face.error());
    set.faces_[2] = std::move(*face);
    set.files_[2] = *fonts.italic;
    set.has_italic_ = true;
  } else {
    // Slot 2 gets its own copy of the face, and its used glyphs are still recorded apart from the
    // regular ones.
    set.faces_[2] = set.faces_[0];
    set.files_[2] = set.files_[0];
  }
  return set;
}

std::uint16_t FaceSet::resolve(std::uint8_t slot, char32_t ch) {
  // No face maps U+0009: a tab is set as a space.
  char32_t looked = ch == U'\t' ? U' ' : ch;
  std::uint16_t g = faces_[slot].glyph(looked);
  if (g == 0) {
    // A missing glyph still gets drawn: the font's /W then gives it the width
    // it was measured with.
    missing_used_[slot] = true;
    return 0;
  }
  // Several characters can share a glyph. The width is then the same, but only the first text is
  // kept; a tab is recorded as a space.
  widths_[slot][g] = faces_[slot].advance(g);
  if (!texts_[slot].contains(g)) {
    std::string t;
    text::append_utf8(t, looked);
    texts_[slot].emplace(g, std::move(t));
  }
  return g;
}

std::vector<FontOut> FaceSet::font_outs() const {
  static constexpr const char* kNames[] = {"Vellumtide-Regular", "Vellumtide-Bold", "Vellumtide-Italic",
                                           "Vellumtide-Mono"};
  // Mono: Nonsymbolic and FixedPitch.
  static constexpr std::uint16_t kFlags[] = {32, 32, 32, 33};
  std::vector<FontOut> out;
  for (std::size_t slot = 0; slot < 4; ++slot) {
    FontOut f;
    // Glyph 0 goes first to keep the order ascending; `resolve` never puts it in `widths_`.
    if (missing_used_[slot]) f.widths.emplace_back(0, kMissingAdvance);
    for (auto [g, w] : widths_[slot]) f.widths.emplace_back(g, w);
    f.name = kNames[slot];
    f.data = files_[slot];
    f.to_unicode = texts_[slot];
    const auto& face = faces_[slot];
    // Scales font units to thousandths of an em, truncating toward zero: 1901 of 2048 gives 928,
    // and -483 gives -235. `Face::parse` refuses a zero divisor.
    f.ascent = std::int32_t(face.ascent) * 1000 / std::int32_t(face.units_per_em);
    f.descent = std::int32_t(face.descent) * 1000 / std::int32_t(face.units_per_em);
    f.flags = kFlags[slot];
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace pdf::fonts
