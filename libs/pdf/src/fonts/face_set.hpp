// The four faces of one export (regular, bold, italic, mono) with their glyph
// cache and the record of every glyph used: its width and the first character
// that produced it. Lookups never fail: a character the face lacks is glyph 0
// with half an em of advance. One export, one thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "fonts/truetype.hpp"
#include "pdf/opts.hpp"

namespace pdf::fonts {

enum class FontRole : std::uint8_t { Regular = 0, Bold = 1, Italic = 2, BoldItalic = 3, Mono = 4 };

inline constexpr std::array<std::uint8_t, 5> kRoleSlot = {0, 1, 2, 1, 3};
inline constexpr std::array<const char*, 5> kRoleResource = {"F1", "F2", "F3", "F2", "F4"};
inline constexpr std::uint16_t kMissingAdvance = 500;

inline std::uint8_t slot_of(FontRole r) { return kRoleSlot[static_cast<std::size_t>(r)]; }
inline const char* resource_of(FontRole r) { return kRoleResource[static_cast<std::size_t>(r)]; }

// One embedded font as the writer receives it.
struct FontOut {
  std::vector<std::pair<std::uint16_t, std::uint16_t>> widths;  // ascending glyph order
  std::string name;
  opts::FontFile data;
  std::map<std::uint16_t, std::string> to_unicode;
  std::int32_t ascent = 0, descent = 0, cap_height = 700;
  std::uint16_t flags = 32;
};

class FaceSet {
 public:
  // Parses regular, bold, mono, then italic when given; the first failure ends it.
  static std::expected<FaceSet, error::Error> make(const opts::FontSet& fonts);

  // The glyph of `ch` in the face of `role`; records width and text of a
  // glyph on its first lookup.
  std::uint16_t glyph(FontRole role, char32_t ch) {
    std::uint8_t slot = slot_of(role);
    if (ch < 0x10000) {
      auto& table = bmp_[slot];
      if (!table) table = std::make_unique<std::int32_t[]>(0x10000), std::fill_n(table.get(), 0x10000, -1);
      std::int32_t& e = table[ch];
      if (e >= 0) return std::uint16_t(e);
      std::uint16_t g = resolve(slot, ch);
      e = g;
      return g;
    }
    auto key = std::uint64_t(slot) << 32 | ch;
    if (auto it = far_.find(key); it != far_.end()) return it->second;
    std::uint16_t g = resolve(slot, ch);
    far_.emplace(key, g);
    return g;
  }

  // Advance of `g` in thousandths of an em: 500 for glyph 0.
  std::uint16_t advance(FontRole role, std::uint16_t g) const {
    if (g == 0) return kMissingAdvance;
    return faces_[slot_of(role)].advance(g);
  }

  // Width in points of `ch` at `size`.
  float char_width(FontRole role, char32_t ch, float size) {
    return float(advance(role, glyph(role, ch))) * size / 1000.0f;
  }

  bool has_italic() const { return has_italic_; }
  const truetype::Face& face(std::size_t slot) const { return faces_[slot]; }

  // The four records in the order Regular, Bold, Italic, Mono.
  std::vector<FontOut> font_outs() const;

 private:
  std::uint16_t resolve(std::uint8_t slot, char32_t ch);

  std::array<truetype::Face, 4> faces_;
  std::array<opts::FontFile, 4> files_;
  std::array<std::unique_ptr<std::int32_t[]>, 4> bmp_;
  std::unordered_map<std::uint64_t, std::uint16_t> far_;
  std::array<std::map<std::uint16_t, std::uint16_t>, 4> widths_;
  std::array<std::map<std::uint16_t, std::string>, 4> texts_;
  std::array<bool, 4> missing_used_{};
  bool has_italic_ = false;
};

}  // namespace pdf::fonts
