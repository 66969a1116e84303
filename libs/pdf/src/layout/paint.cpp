/*
 * Writes the PDF drawing operators for one page into a `Canvas`. Panels are painted in a first
 * pass, then rules, images and text over them, then the footer if there is a title. Link
 * rectangles and image references cannot live in the operator text alone, so they are collected
 * beside it. Placements run downwards from the top of the text area while PDF coordinates run
 * upwards, so each vertical position is subtracted from that top edge.
 */
#include "layout/paint.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "layout/inline.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"
#include "writer/writer.hpp"

namespace pdf::layout::paint {

namespace {

constexpr Colour kText{0.10f, 0.10f, 0.12f};
constexpr Colour kMuted{0.45f, 0.45f, 0.50f};
constexpr Colour kLink{0.10f, 0.36f, 0.78f};
constexpr Colour kHighlight{1.00f, 0.94f, 0.61f};
constexpr Colour kCodeBg{0.95f, 0.95f, 0.96f};
constexpr Colour kBar{0.62f, 0.66f, 0.72f};
constexpr Colour kPlaceholderFill{0.88f, 0.88f, 0.90f};
constexpr Colour kBorder{0.70f, 0.70f, 0.74f};
constexpr Colour kOtherCallout{0.9205f, 0.9295f, 0.94f};
// One colour for each of the callout codes 1 to 13, in code order.
constexpr Colour kCalloutBase[] = {
    {0.29f, 0.56f, 0.89f}, {0.00f, 0.76f, 0.64f}, {0.36f, 0.72f, 0.89f}, {0.31f, 0.51f, 0.94f}, {0.00f, 0.72f, 0.60f},
    {0.19f, 0.70f, 0.32f}, {0.95f, 0.77f, 0.06f}, {0.93f, 0.61f, 0.02f}, {0.90f, 0.25f, 0.33f}, {0.85f, 0.20f, 0.20f},
    {0.93f, 0.42f, 0.35f}, {0.60f, 0.44f, 0.86f}, {0.58f, 0.58f, 0.62f}};

// Horizontal shift per unit of height in the text matrix: a point 10 above the baseline moves
// about 2.1 to the right.
constexpr float kSlant = 0.212557f;
constexpr float kStrokeWidth = 0.6f;
constexpr float kBarWidth = 2.5f;
constexpr float kFooterSize = 8.5f;
// The strike-through bar sits at about the middle of lower-case letters.
constexpr float kStrikeRise = 0.28f;

// Code 0 is handled first because the table is indexed with `code - 1`. Codes past the table share
// one ready-made tint.
Colour callout_fill(std::uint64_t code) {
  if (code == 0) return kCodeBg;
  if (code > std::size(kCalloutBase)) return kOtherCallout;
  Colour c = kCalloutBase[code - 1];
  // Moves a channel 85% of the way to white, so text stays readable on it: 0.29 becomes 0.71 *
  // 0.85 + 0.29, about 0.89.
  auto tint = [](float v) { return (1 - v) * 0.85f + v; };
  return {tint(c.r), tint(c.g), tint(c.b)};
}

void append_colour(std::string& out, Colour c) {
  writer::append_number(out, c.r);
  out += ' ';
  writer::append_number(out, c.g);
  out += ' ';
  writer::append_number(out, c.b);
}

// Italic is slanted artificially only when no italic face is loaded. Bold italic is always
// slanted, and code only when it was marked oblique.
float slant_of(const fonts::FaceSet& faces, const Piece& p) {
  switch (p.style.role) {
    case FontRole::Regular:
    case FontRole::Bold: return 0;
    case FontRole::Italic: return faces.has_italic() ? 0 : kSlant;
    case FontRole::BoldItalic: return kSlant;
    case FontRole::Mono: return p.style.oblique ? kSlant : 0;
  }
  return 0;
}

// A slant of none writes the footer's fixed "0".
void text_op(std::string& out, fonts::FaceSet& faces, FontRole role, std::string_view text, float size,
             std::optional<float> slant, float x, float y) {
  // The six numbers before Tm form the matrix 1 0 slant 1 x y, which places and shears the text in
  // one step. The string is written as glyph numbers of four hex digits each, not as characters.
  out += "BT /";
  out += fonts::resource_of(role);
  out += ' ';
  writer::append_number(out, size);
  out += " Tf 1 0 ";
  if (slant) {
    writer::append_number(out, *slant);
  } else {
    out += '0';
  }
  out += " 1 ";
  writer::append_number(out, x);
  out += ' ';
  writer::append_number(out, y);
  out += " Tm <";
  for (std::size_t i = 0; i < text.size();) {
    auto d = text::decode_at(text, i);
    if (d.len == 0) break;
    i += d.len;
    writer::append_hex4(out, faces.glyph(role, d.cp));
  }
  out += "> Tj ET\n";
}

}  // namespace

// Leaves its colour set as the current fill colour, which text drawing also uses.
void Canvas::fill(Colour c, float x, float y, float w, float h) {
  append_colour(content, c);
  content += " rg\n";
  for (float v : {x, y, w, h}) {
    writer::append_number(content, v);
    content += ' ';
  }
  content += "re f\n";
}

void Canvas::stroke(Colour c, float x, float y, float w, float h) {
  append_colour(content, c);
  content += " RG\n";
  writer::append_number(content, kStrokeWidth);
  content += " w\n";
  for (float v : {x, y, w, h}) {
    writer::append_number(content, v);
    content += ' ';
  }
  content += "re S\n";
}

Canvas paint_page(fonts::FaceSet& faces, const std::vector<Slot>& slots, const std::vector<paginate::Placement>& entries,
                  const PageGeometry& g, const std::optional<std::string>& title, std::size_t page_number,
                  std::size_t page_count) {
  Canvas c;
  c.content += "q\n";
  // The y of the text area's top edge. With a page height of 842 and a margin of 56 it is 786, so
  // a slot from 0 to 16 has its lower edge at 770 and its baseline, at half height, at 778.
  const float T = g.page_height - g.margin;
  auto baseline = [&](const paginate::Placement& e) {
    return T - float((double(e.top) + double(e.bottom)) / 2);
  };

  // All panels go down before any text, because later painting covers earlier: a panel drawn
  // between lines could hide parts of letters reaching out of the slot above.
  for (const auto& e : entries) {
    if (e.slot >= slots.size()) continue;
    const Line* l = slots[e.slot].line();
    if (!l || !l->panel) continue;
    // The indent is taken off the width, so panels end at the same right edge however far they are
    // indented. The minimums here and below keep a squeezed panel visible.
    float left = g.margin + l->x, width = std::max(g.text_width - l->x, 1.0f);
    float y = T - e.bottom, height = std::max(e.bottom - e.top, 0.5f);
    switch (l->panel->style) {
      case PanelStyle::Code: c.fill(kCodeBg, left, y, width, height); break;
      case PanelStyle::Quote: c.fill(kBar, left, y, kBarWidth, height); break;
      case PanelStyle::Callout:
        c.fill(callout_fill(l->panel->callout), left, y, width, height);
        c.fill(kBar, left, y, kBarWidth, height);
        break;
      case PanelStyle::Placeholder:
        c.fill(kPlaceholderFill, left, y, width, height);
        c.stroke(kBorder, left, y, width, height);
        break;
      case PanelStyle::TableRow: break;
    }
  }

  for (const auto& e : entries) {
    if (e.slot >= slots.size()) continue;
    const Slot& slot = slots[e.slot];
    if (std::holds_alternative<Rule>(slot.value)) {
      c.fill(kBorder, g.margin, T - float((double(e.top) + double(e.bottom)) / 2), g.text_width, kStrokeWidth);
      continue;
    }
    if (auto* img = std::get_if<Image>(&slot.value)) {
      // Images are centred in the text width; one wider than that starts at the left margin.
      float x = g.margin + std::max(g.text_width - img->width, 0.0f) / 2, y = T - e.bottom;
      // PDF draws an image into a unit square, so the matrix scales it to its width and height and
      // moves it into place. The inner q and Q keep that scaling from reaching later content.
      c.content += "q ";
      writer::append_number(c.content, img->width);
      c.content += " 0 0 ";
      writer::append_number(c.content, img->height);
      c.content += ' ';
      writer::append_number(c.content, x);
      c.content += ' ';
      writer::append_number(c.content, y);
      c.content += " cm /" + img->name + " Do Q\n";
      // The name drawn by Do must also be listed in the page's resources, so it is handed back
      // with the image's index.
      c.xobjects.emplace_back(img->name, img->image);
      continue;
    }
    const Line& l = std::get<Line>(slot.value);
    const float yb = baseline(e);
    float x = g.margin + l.x;
    // The box is 9 wide and starts 14 left of the text, leaving a gap of 5. The tick is a 5.4
    // square inset by 1.8 on each side, so both share a centre. A value of 2 draws nothing.
    if (l.checkbox == 0 || l.checkbox == 1) {
      c.stroke(kText, x - 14, yb - 6.48f, 9, 9);
      if (l.checkbox == 1) c.fill(kText, x - 12.2f, yb - 4.68f, 5.4f, 5.4f);
    }
    if (l.centred) {
      // The row is measured first, since its start depends on the total. An overfull row gets no
      // shift.
      float s = 0;
      for (const auto& p : l.pieces) s += wrap::text_width(p.text, p.style.role, faces, p.style.size);
      x += std::max(g.text_width - s, 0.0f) / 2;
    }
    for (const auto& p : l.pieces) {
      const float s = p.style.size;
      const float w = wrap::text_width(p.text, p.style.role, faces, s);
      // The background reaches 1 point past the text on each side. At size 10 it runs from 2.5
      // below the baseline to 8 above it. It must precede the text, or it would cover it.
      if (p.style.highlight) c.fill(kHighlight, x - 1, yb - 0.25f * s, w + 2, 1.05f * s);
      if (p.style.code) c.fill(kCodeBg, x - 1, yb - 0.25f * s, w + 2, 1.05f * s);
      if (!p.text.empty()) {
        // Set again for each piece because the fills above changed the current colour. A link's
        // colour wins over muted.
        append_colour(c.content, p.style.link ? kLink : p.style.muted ? kMuted : kText);
        c.content += " rg\n";
        text_op(c.content, faces, p.style.role, p.text, s, slant_of(faces, p), x, yb);
      }
      if (p.style.strike) c.fill(kText, x, yb + kStrikeRise * s, w, kStrokeWidth);
      if (p.style.link) {
        c.fill(kLink, x, yb - 0.12f * s, w, kStrokeWidth);
        // The rectangle holds two corners, not a corner and a size as in `fill`. A link wrapped
        // over several rows gets one rectangle per fragment.
        c.annots.push_back({*p.style.link, {x, yb - 0.3f * s, x + w, yb + 0.25f * s}});
      }
      x += w + p.gap_after;
    }
  }

  if (title) {
    std::string footer = fmt::format("{} \u2014 page {} of {}", text::trim(*title), page_number, page_count);
    // The footer is centred on the whole page rather than on the text area, and a title too wide
    // for the page starts at its left edge.
    float w = wrap::text_width(footer, FontRole::Regular, faces, kFooterSize);
    append_colour(c.content, kMuted);
    c.content += " rg\n";
    text_op(c.content, faces, FontRole::Regular, footer, kFooterSize, std::nullopt, std::max(g.page_width - w, 0.0f) / 2,
            g.footer_band);
  }
  // Closes the q written at the start, restoring the graphics state for whatever follows.
  c.content += "Q\n";
  return c;
}

}  // namespace pdf::layout::paint
