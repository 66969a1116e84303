// The TrueType reader, cmap subtables, the face set's records and the
// built-in fonts.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <tuple>

#include "font_builder.hpp"
#include "fonts/face_set.hpp"
#include "fonts/truetype.hpp"
#include "pdf/fonts/builtin.hpp"
#include "writer/writer.hpp"

namespace {

using font_builder::Font;
using pdf::fonts::FontRole;
using pdf::fonts::truetype::Face;

// Gives "ok" or the reader's message, so tests can compare plain strings. Each failure must also
// be of the font kind.
std::string parse_error(const std::string& bytes) {
  auto f = Face::parse(bytes);
  if (f) return "ok";
  EXPECT_EQ(f.error().kind, pdf::error::Error::Kind::Font);
  return f.error().message;
}

// Each case damages one thing in a font that otherwise parses, so the message shows which check
// caught it.
TEST(TrueType, CraftedFilesGetTheReadersErrors) {
  // Changes the tables before the file is assembled, so the directory gets the new lengths and
  // offsets. The reader then fails on the table itself and not on a directory that disagrees with
  // it.
  auto with = [](auto change) {
    Font f = Font::basic();
    change(f);
    return f.bytes();
  };
  std::string many_tables = Font::basic().bytes();
  // Bytes 4 and 5 hold the table count in big-endian order, and 0x0101 is 257. The count has to be
  // patched in afterwards because the file really contains five tables.
  many_tables[4] = char(1), many_tables[5] = char(1);  // 257 tables
  // "OTTO" marks a font with CFF outlines; its four bytes are the 0x4f54544f in the message.
  std::string cff = std::string("OTTO", 4) + "x";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {std::string("\x00\x01\x00", 3), "font file shorter than an sfnt header"},
      {cff, "not a TrueType font: sfnt version 0x4f54544f"},
      {std::string("\x00\x01\x00\x00\x00", 5), "font table read out of bounds"},
      {many_tables, "font claims too many tables"},
      {Font::basic().bytes().substr(0, 40), "table directory record truncated"},
      {with([](Font& f) { f.tables.erase("hhea"); }), "font lacks table hhea"},
      {with([](Font& f) { f.tables["head"].resize(53); }), "table head is 53 bytes, needs 54"},
      {with([](Font& f) { f.tables["hhea"].resize(35); }), "table hhea is 35 bytes, needs 36"},
      {with([](Font& f) { f.tables["head"][18] = 0, f.tables["head"][19] = 0; }), "head has unitsPerEm 0"},
      {with([](Font& f) { f.tables["maxp"].resize(5); }), "font table read out of bounds"},
      {with([](Font& f) { f.tables["hmtx"].resize(10); }), "table hmtx is 10 bytes, needs 120"},
      {with([](Font& f) { f.tables["cmap"] = "abc"; }), "cmap subtable layout overflows"},
      {with([](Font& f) { f.tables["cmap"] = std::string("\x00\x00\x04\x01", 4); }), "cmap claims too many encodings"},
      {with([](Font& f) { f.tables["cmap"] = std::string("\x00\x00\x00\x02", 4) + std::string(8, '\0'); }),
       "cmap encoding record truncated"},
      {with([](Font& f) { f.tables["cmap"] = font_builder::cmap({{3, 1, std::string("\x00\x06", 2) + std::string(20, '\0')}}); }),
       "cmap has no Unicode subtable in format 4 or 12"},
      {with([](Font& f) { f.tables["cmap"] = font_builder::cmap({}); }), "cmap has no Unicode subtable in format 4 or 12"},
  };
  for (const auto& [bytes, message] : cases) EXPECT_EQ(parse_error(bytes), message) << message;

  std::string outside = Font::basic().bytes();
  // The cmap record (first in tag order) claims a length past the file.
  outside[12 + 12] = char(0x7F);
  EXPECT_EQ(parse_error(outside), "table cmap lies outside the file");
}

// The counterpart of the 257 tables above: 256 is still accepted. Unknown, empty tables do no
// harm.
TEST(TrueType, TwoHundredFiftySixTablesParse) {
  Font f = Font::basic();
  // 1000 + i without its first digit gives "000" to "250", so each tag has exactly four characters
  // and is unique. With the five basic tables that makes 256.
  for (int i = 0; i < 251; ++i) f.tables["z" + std::to_string(1000 + i).substr(1)] = "";
  ASSERT_EQ(f.tables.size(), 256u);
  EXPECT_EQ(parse_error(f.bytes()), "ok");
}

// Covers which table supplies the ascent and descent, and how advances are derived at the edges.
TEST(TrueType, MetricsAndOs2Rule) {
  Font f = Font::basic(40, 0);  // numberOfHMetrics 0 reads as 1
  // One metric of four bytes is enough for 40 glyphs, because glyphs past the last metric repeat
  // its advance; that is why glyph 35 also gives 600.
  f.tables["hmtx"] = std::string("\x02\x58\x00\x00", 4);  // advance 600
  auto face = Face::parse(f.bytes());
  ASSERT_TRUE(face);
  EXPECT_EQ(face->num_h_metrics, 1);
  EXPECT_EQ(face->advance(1), 600);
  EXPECT_EQ(face->advance(35), 600);
  EXPECT_EQ(face->ascent, 800);
  EXPECT_EQ(face->descent, -200);

  Font g = Font::basic();
  std::string os2(72, '\0');
  os2[68] = char(900 >> 8), os2[69] = char(900 & 0xFF);  // sTypoDescender stays 0
  g.tables["OS/2"] = os2;
  // With only the ascender set, the pair from hhea is kept. The OS/2 values are used once both are
  // nonzero, so the two numbers come from the same table.
  EXPECT_EQ(Face::parse(g.bytes())->ascent, 800);
  std::uint16_t d = std::uint16_t(std::int16_t(-300));
  os2[70] = char(d >> 8), os2[71] = char(d & 0xFF);
  g.tables["OS/2"] = os2;
  auto h = Face::parse(g.bytes());
  EXPECT_EQ(h->ascent, 900);
  EXPECT_EQ(h->descent, -300);

  Font wide = Font::basic();
  wide.tables["head"][18] = 0, wide.tables["head"][19] = 1;  // 1 unit per em
  // Advances are scaled to 1000 units per em. Glyph 1 is 200 units wide, so 200 × 1000 / 1 =
  // 200000, which does not fit in 16 bits and is capped.
  EXPECT_EQ(Face::parse(wide.bytes())->advance(1), 65535);
}

// Each subtable sends "a" to a different glyph, so the result tells which of them the reader
// chose.
TEST(Cmap, Format4AndFormat12Lookups) {
  using font_builder::cmap;
  using font_builder::format12;
  using font_builder::format4;
  Font f = Font::basic(70000 > 65535 ? 65535 : 0);
  // BMP only: 'a'..'c' to 10..12; the full-repertoire subtable maps U+1F600.
  f.tables["cmap"] = cmap({{0, 3, format4({{'a', 'c', std::uint32_t(10 - 'a')}})},
                           {3, 1, format4({{'a', 'c', std::uint32_t(20 - 'a')}})},
                           {0, 4, format12({{'a', 'c', 30}, {0x1F600, 0x1F601, 40}})},
                           {3, 10, format12({{'a', 'c', 50}})}});
  auto face = Face::parse(f.bytes());
  ASSERT_TRUE(face);
  EXPECT_EQ(face->glyph('a'), 30);  // (0,4) wins: highest rank, first of it
  // The group starts at U+1F600 with glyph 40, so the next character gives 41.
  EXPECT_EQ(face->glyph(0x1F601), 41);
  EXPECT_EQ(face->glyph('d'), 0);

  Font bmp = Font::basic(100);
  // The (0,4) record is in format 4 here and maps only "a". That "b" gives 98 + 10 - 97 = 11 shows
  // that the (3,1) subtable was chosen.
  bmp.tables["cmap"] = cmap({{3, 1, format4({{'a', 'c', std::uint32_t(10 - 'a')}, {'x', 'x', std::uint32_t(200)}})},
                             {0, 4, format4({{'a', 'a', 1}})}});
  auto only4 = Face::parse(bmp.bytes());
  ASSERT_TRUE(only4);
  EXPECT_EQ(only4->glyph('b'), 11);
  // A format 4 subtable holds 16-bit codes only, so a character beyond them has no glyph.
  EXPECT_EQ(only4->glyph(0x1F600), 0);
  EXPECT_EQ(only4->glyph('x'), 0);  // 'x' + 200 is past num_glyphs

  // An id range offset reading the glyph index array.
  std::string s;
  using font_builder::u16;
  u16(s, 4), u16(s, 32), u16(s, 0), u16(s, 4), u16(s, 0), u16(s, 0), u16(s, 0);
  u16(s, 'B'), u16(s, 0xFFFF), u16(s, 0);        // end codes, pad
  u16(s, 'A'), u16(s, 0xFFFF);                   // start codes
  u16(s, 5), u16(s, 1);                          // deltas
  // A range offset counts from its own position: 4 bytes on from the first one skips both offsets
  // and reaches the array. For "A" the entry 7 plus the delta 5 gives glyph 12.
  u16(s, 4), u16(s, 0);                          // range offsets: 4 bytes on to the array
  u16(s, 7), u16(s, 0);                          // glyph index array: 'A' -> 7, 'B' -> 0
  bmp.tables["cmap"] = cmap({{3, 1, s}});
  auto ranged = Face::parse(bmp.bytes());
  ASSERT_TRUE(ranged);
  EXPECT_EQ(ranged->glyph('A'), 12);
  EXPECT_EQ(ranged->glyph('B'), 5);
}

// Looking up a glyph also records it for the role's font, and those records later become the
// widths and the text map written to the PDF. The order of the lookups below therefore matters.
TEST(FaceSet, RecordsWidthsTextsAndMisses) {
  Font f = Font::basic();
  f.tables["cmap"] = font_builder::cmap({{3, 1, font_builder::format4({{'A', 'Z', std::uint32_t(1 - 'A')}, {'a', 'a', std::uint32_t(1 - 'a')}})}});
  auto file = pdf::opts::SharedBytes::copy(f.bytes());
  // Regular, bold and mono share one file and there is no italic, so the italic role has to borrow
  // a face.
  pdf::opts::FontSet fonts{{file, {}}, {file, {}}, std::nullopt, {file, {}}};
  auto set = pdf::fonts::FaceSet::make(fonts);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->glyph(FontRole::Regular, 'a'), 1);
  EXPECT_EQ(set->glyph(FontRole::Regular, 'A'), 1);  // same glyph: 'a' stays its text
  EXPECT_EQ(set->glyph(FontRole::Regular, '!'), 0);
  // Glyph 0 is 100 wide in this font's hmtx table, but the face set always reports 500. At size 10
  // that makes the missing "!" 5 points wide.
  EXPECT_EQ(set->advance(FontRole::Regular, 0), 500);
  EXPECT_FLOAT_EQ(set->char_width(FontRole::Regular, '!', 10), 5);
  EXPECT_EQ(set->glyph(FontRole::BoldItalic, 'B'), 2);  // recorded under the bold font
  EXPECT_EQ(set->glyph(FontRole::Italic, 'C'), 3);      // regular face, italic records
  auto outs = set->font_outs();
  // There is one output for each of regular, bold, italic and mono; bold italic has none of its
  // own and uses bold.
  ASSERT_EQ(outs.size(), 4u);
  EXPECT_EQ(outs[0].name, "Vellumtide-Regular");
  using W = std::vector<std::pair<std::uint16_t, std::uint16_t>>;
  // Glyph 0 is listed because "!" was looked up, and glyph 1 appears once although two characters
  // led to it.
  EXPECT_EQ(outs[0].widths, (W{{0, 500}, {1, 200}}));
  EXPECT_EQ(outs[0].to_unicode.at(1), "a");
  EXPECT_EQ(outs[1].widths, (W{{2, 300}}));
  EXPECT_EQ(outs[2].widths, (W{{3, 400}}));
  // The italic font reuses the regular bytes themselves and not a copy, so the file can be shared
  // in the output.
  EXPECT_TRUE(outs[2].data.data.same(outs[0].data.data));
  EXPECT_TRUE(outs[3].widths.empty());
  EXPECT_EQ(outs[0].ascent, 800);
  EXPECT_EQ(outs[0].descent, -200);
  EXPECT_EQ(outs[0].flags, 32);
  // Bit 4 is Symbolic and bit 32 Nonsymbolic in a PDF font descriptor. Only these two are tested
  // for mono, which leaves its other bits free.
  EXPECT_EQ(outs[3].flags & 4, 0);  // never Symbolic
  EXPECT_EQ(outs[3].flags & 32, 32);
}

TEST(Builtin, FontsParseAndTheirStreamsAreTheWritersOwn) {
  auto set = pdf::fonts::builtin::font_set();
  for (const auto* file : {&set.regular, &set.bold, &set.mono}) {
    ASSERT_TRUE(Face::parse(file->data.view()));
    // The built-in fonts carry ready-made compressed streams. They must equal what the writer
    // would produce, so a change to its compression means making them again.
    EXPECT_EQ(pdf::writer::zlib(file->data.view()), file->zlib.view());
  }
  EXPECT_FALSE(set.italic);
  auto faces = pdf::fonts::FaceSet::make(set);
  ASSERT_TRUE(faces);
  // Besides letters of several scripts this includes the characters that layout adds itself: the
  // dash of the footer, the list bullet and the ellipsis.
  for (char32_t c : {U'ä', U'é', U'Ω', U'Ж', U'∀', U'\u2014', U'\u2022', U'\u2026'}) {
    EXPECT_NE(faces->glyph(FontRole::Regular, c), 0) << std::uint32_t(c);
  }
  // A tab that reaches the fonts looks like a space instead of a missing glyph.
  EXPECT_EQ(faces->glyph(FontRole::Regular, U'\t'), faces->glyph(FontRole::Regular, U' '));
}

// Covers the limits and the order in which they are checked, since only the first problem is
// reported.
TEST(Options, SanitisedChecksInOrder) {
  // One byte over the cap of 2 MiB, 2 × 1024 × 1024 = 2097152; the other is exactly at it and is
  // accepted.
  auto big = pdf::opts::SharedBytes::copy(std::string(2097153, 'x'));
  auto exact = pdf::opts::SharedBytes::copy(std::string(2097152, 'x'));
  pdf::opts::ExportOptions o;
  o.fonts.regular.data = exact;
  EXPECT_TRUE(o.sanitised());
  o.fonts.bold.data = big;
  o.fonts.mono.data = big;
  o.margins_mm = NAN;
  // Bold, mono and the margin are all bad here. Bold is reported, so font sizes are checked before
  // numbers and bold before mono.
  EXPECT_EQ(o.sanitised().error().display(), "pdf: too large: font bold is 2097153 bytes, more than 2097152");
  o.fonts.regular.data = big;
  EXPECT_EQ(o.sanitised().error().message, "font regular is 2097153 bytes, more than 2097152");
  o = {};
  o.fonts.italic = pdf::opts::FontFile{big, {}};
  EXPECT_EQ(o.sanitised().error().display(), "pdf: too large: font italic exceeds the 2 MiB cap");
  o.fonts.italic.reset();
  // Margins outside 10 to 40 mm are moved to the nearest limit without an error. The correction is
  // made in the returned copy, and the caller's options keep their value.
  for (auto [margin, want] : std::vector<std::pair<float, float>>{{5, 10}, {55, 40}, {25, 25}}) {
    o.margins_mm = margin;
    EXPECT_EQ(o.sanitised()->margins_mm, want);
    EXPECT_EQ(o.margins_mm, margin);
  }
  // NaN has no nearest limit, so unlike other margins it is an error.
  o.margins_mm = NAN;
  EXPECT_EQ(o.sanitised().error(), pdf::error::Error::invalid_options("margins_mm must be finite"));
  // The margin must be valid again, or its error would hide those of the font size.
  o.margins_mm = 20;
  // Both ends of the range are allowed. Unlike a margin, a size just outside is refused and not
  // adjusted.
  for (float size : {4.0f, 48.0f}) {
    o.base_font_size = size;
    EXPECT_TRUE(o.sanitised());
  }
  for (float size : {3.99f, 48.01f}) {
    o.base_font_size = size;
    EXPECT_EQ(o.sanitised().error().message, "base_font_size must be between 4 and 48");
  }
  // Infinity is also above 48; the message shows that the finite check comes first.
  o.base_font_size = INFINITY;
  EXPECT_EQ(o.sanitised().error().message, "base_font_size must be finite");
}

}  // namespace
