// Block layout geometry, embeds and placeholders, pagination and painting.
#include <gtest/gtest.h>

#include <map>

#include "image_fixtures.hpp"
#include "layout/block.hpp"
#include "layout/paginate.hpp"
#include "layout/paint.hpp"
#include "layout/table.hpp"
#include "layout_fixtures.hpp"
#include "map_assets.hpp"
#include "pdf/fonts/builtin.hpp"

namespace {

using namespace pdf::layout;

using Assets = map_assets::MapAssets;

// A4 with 20 mm margins, base 11.
constexpr float kWidth = 481.8897f, kHeight = 702.9921f;

// Result of laying out one note. Members are destroyed in reverse order, so the builder goes
// before the assets it was constructed with.
struct Laid {
  Assets assets;
  std::unique_ptr<block::Builder> b;
  std::expected<void, pdf::error::Error> result;
  std::vector<Slot>& slots() { return b->slots(); }
  // Throws when slot i is missing or holds an image or a rule, so a wrong slot kind fails the test
  // instead of reading the wrong alternative.
  const Line& line(std::size_t i) { return std::get<Line>(b->slots().at(i).value); }
};

// Lays out a note at base size 11 with faces whose characters are all half an em wide, so widths
// can be worked out by hand: 5.5 points a character. The outcome of the walk is stored and not
// checked here, because one test needs it to fail.
std::unique_ptr<Laid> lay(std::string_view note, Assets assets = {}, bool props = false) {
  auto l = std::make_unique<Laid>();
  l->assets = std::move(assets);
  l->b = std::make_unique<block::Builder>(layout_fixtures::half_em_faces(), l->assets, kWidth, 11, kHeight);
  auto s = scan::scan(note, props);
  l->result = l->b->walk(*s);
  return l;
}

std::string text_of(const Line& l) {
  std::string t;
  for (const auto& p : l.pieces) t += p.text;
  return t;
}

// Slots follow source order: two headings, the paragraph, then four list items. A level 1 heading
// is 1.8 × 11 = 19.8 points, while level 6 stays at the base size. The closing "#" of a heading is
// kept as text. The first list item has a larger gap than the next one, 1.65 against 0.55 points.
TEST(Blocks, HeadingsParagraphsAndLists) {
  auto l = lay("# One #\n###### Six\n\npara\n\n- a\n- b\n    - deep\n- [ ] task\n");
  const Line& h1 = l->line(0);
  EXPECT_FLOAT_EQ(h1.pieces[0].style.size, 19.8f);
  EXPECT_FLOAT_EQ(h1.gap_before, 0.4f * 19.8f);
  EXPECT_FLOAT_EQ(h1.height, 19.8f * 1.5f);
  EXPECT_EQ(text_of(h1), "One #");
  // This is the flag that pagination reads to keep a heading off the bottom of a page.
  EXPECT_TRUE(l->slots()[0].keep_with_next);
  EXPECT_FLOAT_EQ(l->line(1).pieces[0].style.size, 11);
  EXPECT_FLOAT_EQ(l->line(2).gap_before, 0.35f * 11);
  EXPECT_FLOAT_EQ(l->line(3).gap_before, 0.15f * 11);
  EXPECT_FLOAT_EQ(l->line(4).gap_before, 0.05f * 11);
  EXPECT_EQ(text_of(l->line(3)), "\u2022a");
  EXPECT_FLOAT_EQ(l->line(5).x, 32 + 5.5f);  // depth 2 and a bullet half an em wide
  EXPECT_EQ(l->line(6).checkbox, 0);
  EXPECT_FLOAT_EQ(l->line(6).x, 16);
  // Block numbers are not slot indexes: the paragraph is the third block and carries 3, though its
  // slot is 2.
  EXPECT_EQ(l->slots()[2].block, 3u);
}

// Only the delimiter row right under the header is dropped; the later one counts as data, which
// gives three slots from four source lines. An escaped pipe stays inside its cell and loses its
// backslash.
TEST(Blocks, TablesAndProperties) {
  auto l = lay("| h1 | h2 |\n|---|---|\n| a \\| b | 2 |\n|:-:|---|\n");
  ASSERT_EQ(l->slots().size(), 3u);  // the first delimiter row only is dropped
  EXPECT_EQ(l->line(0).pieces[0].style.role, pdf::fonts::FontRole::Bold);
  EXPECT_EQ(l->line(1).pieces[0].text, "a | b");
  EXPECT_EQ(l->line(1).panel->style, PanelStyle::TableRow);
  EXPECT_TRUE(l->line(1).panel->keep_together);
  EXPECT_FLOAT_EQ(l->line(0).gap_before, 0.15f * 11);

  // 250 properties exceed the 200 that are shown: 200 rows plus one closing line make 201 slots,
  // and that line counts the remaining 250 - 200 = 50.
  std::string fm = "---\n";
  for (int i = 0; i < 250; ++i) fm += "k" + std::to_string(i) + ": v\n";
  fm += "---\n";
  auto p = lay(fm, {}, true);
  ASSERT_EQ(p->slots().size(), 201u);
  EXPECT_EQ(text_of(p->line(200)), "\u2026 50 more");
  EXPECT_TRUE(p->line(0).pieces[0].style.muted);
}

// At size 10 a character is 5 points wide. A column takes its longest text but at least 48 points:
// "a" needs 5 and gets 48, twenty characters get 100.
TEST(Blocks, ColumnWidthsAndRows) {
  auto faces = layout_fixtures::half_em_faces();
  Assets none;
  block::Builder b(std::move(faces), none, kWidth, 10, kHeight);
  std::vector<table::Row> rows = {{{"a", std::string(20, 'x')}, {}}};
  auto w = table::column_widths(b, rows, 2, 1000);
  EXPECT_EQ(w, (std::vector<float>{48, 100}));
  // The columns ask for 1000 + 48 + 48 points with 100 available. Plain scaling would be about
  // 0.09, but the factor stops at 0.2, so the first column keeps 200 points. The narrow ones would
  // fall to 9.6 and are held at 38.4. The total may therefore exceed the available width.
  auto shrunk = table::column_widths(b, {{{std::string(200, 'x'), "a", "b"}, {}}}, 3, 100);
  EXPECT_FLOAT_EQ(shrunk[0], 1000 * 0.2f);
  EXPECT_FLOAT_EQ(shrunk[1], 48 * 0.2f < 38.4f ? 38.4f : 48 * 0.2f);

  Style s;
  s.size = 10;
  table::append_row(b, {std::string(30, 'y')}, {48, 48}, {s, s}, 7);
  // 30 characters at 5 points in a 45-point cell: 9 per line, 4 lines.
  ASSERT_EQ(b.slots().size(), 4u);
  // A row that wraps becomes one slot per text line. The continuation lines have no gap and share
  // the panel group passed in, so they paint and paginate as one table.
  const auto& second = std::get<Line>(b.slots()[1].value);
  EXPECT_EQ(second.gap_before, 0);
  EXPECT_EQ(second.pieces.back().text, "");  // the spacer of the empty second cell
  EXPECT_EQ(second.panel->group, 7u);

  EXPECT_EQ(list::marker_pieces(10, 11)[0].text, "10.");
  using V = markdown::frontmatter::yaml::Value;
  // The last argument limits nesting. With 8 a flat list is joined by commas; with 1 the list
  // inside a list is already too deep and becomes an ellipsis. Numbers are written without an
  // exponent, even 1e21.
  EXPECT_EQ(properties::value_text(V::list({V::text("a"), V::text("b")}), 8), "a, b");
  EXPECT_EQ(properties::value_text(V::number(0.1), 8), "0.1");
  EXPECT_EQ(properties::value_text(V::number(3), 8), "3");
  EXPECT_EQ(properties::value_text(V::number(1e21), 8), "1000000000000000000000");
  EXPECT_EQ(properties::value_text(V::list({V::list({V::text("x")})}), 1), "\u2026");
}

// A callout title is its kind, then a colon and the given title; without a title the kind stands
// alone. The body follows with no gap, so both look like one box.
TEST(Blocks, QuotesCalloutsAndFootnotes) {
  auto l = lay("> > nested\n\n> [!warning] Careful\n> body\n\n> [!tip]\n> x\n\ntext[^1]\n\n[^1]: one\n[^2]: two\n");
  EXPECT_EQ(text_of(l->line(0)), "nested");
  EXPECT_EQ(l->line(0).panel->style, PanelStyle::Quote);
  EXPECT_EQ(text_of(l->line(1)), "warning: Careful");
  EXPECT_EQ(l->line(1).panel->callout, 8u);
  EXPECT_EQ(text_of(l->line(2)), "body");
  EXPECT_EQ(l->line(2).gap_before, 0);
  EXPECT_EQ(text_of(l->line(3)), "tip");
  // Footnotes come last, so they are counted from the end. The second one is listed although the
  // text never refers to it.
  std::size_t n = l->slots().size();
  EXPECT_EQ(text_of(l->line(n - 3)), "Footnotes");
  EXPECT_EQ(text_of(l->line(n - 2)), "1. one");
  EXPECT_EQ(text_of(l->line(n - 1)), "2. two");
}

TEST(Blocks, CodeRowsAndTabs) {
  // The numbers are the start and end offsets of the block in the source: 7 is the whole of two
  // fences and a newline.
  EXPECT_EQ(block::code_rows("```\n```", 0, 7, false).size(), 0u);
  // An empty code block has no rows, yet layout still gives it one empty line so that it shows on
  // the page.
  auto l = lay("```\n```\n");
  EXPECT_EQ(text_of(l->line(0)), "");
  EXPECT_FLOAT_EQ(l->line(0).gap_before, 0.3f * 11);
  EXPECT_EQ(block::code_rows("```\na\n```\nb\n```", 0, 15, false), (std::vector<std::string>{"a", "b"}));
  // All eight leading spaces go, not just the four that mark indented code.
  EXPECT_EQ(block::code_rows("        x", 0, 9, true), (std::vector<std::string>{"x"}));
  // Tabs advance to the next multiple of four columns: after "a" that is three spaces, at the
  // start of a line four.
  auto tabs = lay("```\na\tb\n\tc\n```\n");
  EXPECT_EQ(text_of(tabs->line(0)), "a   b");
  EXPECT_EQ(text_of(tabs->line(1)), "    c");
  // 469.89 points of room at 5.5 points a character: 85 per row.
  auto wide = lay("```\n" + std::string(100, 'z') + "\n```\n");
  EXPECT_EQ(text_of(wide->line(0)).size(), 85u);
  EXPECT_EQ(text_of(wide->line(1)).size(), 15u);
}

// Embeds alone in a paragraph become images, notes or placeholders; inside running text an image
// is only named in brackets. The 3000 × 2000 picture is fitted to the text width, giving 481.89 ×
// 2/3 = 321.26 points of height.
TEST(Blocks, ImagesEmbedsAndPlaceholders) {
  Assets a;
  a.images["big.png"] = image_fixtures::rgba_png(3000, 2000);
  a.images["tall.png"] = image_fixtures::rgba_png(10, 4000);
  a.notes["self"] = "before\n\n![[self]]\n";
  a.notes["n1"] = "one\n\n![[n2]]";
  a.notes["n2"] = "two\n\n![[n3]]";
  a.notes["n3"] = "three\n\n![[n4]]";
  a.notes["n4"] = "four";
  auto l = lay("![[big.png]]\n\n![[tall.png]]\n\n![](folder/missing.png)\n\nword ![[big.png]]\n\n![[self#Heading]]\n\n![[n1]]\n",
               std::move(a));
  ASSERT_TRUE(l->result);
  const auto& big = std::get<Image>(l->slots()[0].value);
  EXPECT_NEAR(big.width, 481.89f, 0.01f);
  EXPECT_NEAR(big.height, 321.26f, 0.01f);
  EXPECT_EQ(big.name, "X1");
  const auto& tall = std::get<Image>(l->slots()[1].value);
  EXPECT_NEAR(tall.height, kHeight, 0.01f);  // the aspect ratio is kept inside the text area
  EXPECT_NEAR(tall.width, 10 * kHeight / 4000, 0.01f);
  EXPECT_EQ(text_of(l->line(2)), "missing.png");
  EXPECT_TRUE(l->line(2).centred);
  EXPECT_FLOAT_EQ(l->line(2).height, 22);
  EXPECT_EQ(l->line(2).panel->style, PanelStyle::Placeholder);
  EXPECT_EQ(text_of(l->line(3)), "word [big.png]");
  std::vector<std::string> rest;
  for (std::size_t i = 4; i < l->slots().size(); ++i) rest.push_back(text_of(l->line(i)));
  // A note that embeds itself is opened once and then replaced by a placeholder with its name. The
  // chain n1, n2, n3 opens three levels deep, so n4 appears as a placeholder and its text "four"
  // does not.
  EXPECT_EQ(rest, (std::vector<std::string>{"before", "self", "one", "two", "three", "n4"}));
  // The embed in running text and the missing file add no image.
  EXPECT_EQ(l->b->images().size(), 2u);
}

// The same file is embedded 201 times, so the limit counts embeds and not distinct images.
TEST(Blocks, TheTwoHundredFirstImageFails) {
  Assets a;
  a.images["p.png"] = image_fixtures::rgba_png(1, 1);
  std::string note;
  for (int i = 0; i < 201; ++i) note += "![[p.png]]\n\n";
  auto l = lay(note, std::move(a));
  ASSERT_FALSE(l->result);
  EXPECT_EQ(l->result.error().display(), "pdf: too large: more than 200 images in one document");
}

// A line without text: pagination needs only its height, block number, keep flag and panel.
Slot line_slot(float height, std::uint32_t block, bool keep = false, std::optional<Panel> panel = std::nullopt) {
  Line l;
  l.height = height;
  l.panel = panel;
  return Slot{std::move(l), block, keep};
}

// Entries per page. The result is dereferenced unchecked, so pass only slots that pagination
// accepts.
std::vector<std::size_t> page_sizes(const std::vector<Slot>& slots, float available) {
  std::vector<std::size_t> out;
  auto pages = paginate::paginate(slots, available);
  for (const auto& p : *pages) out.push_back(p.entries.size());
  return out;
}

TEST(Paginate, Rules) {
  using S = std::vector<std::size_t>;
  // Even an empty note has one page, which then carries only the footer.
  EXPECT_EQ(page_sizes({}, 100), (S{0}));
  EXPECT_EQ(page_sizes({line_slot(500, 1)}, 100), (S{1}));
  // A line taller than the page is placed anyway, with its bottom cut to the page height;
  // otherwise it would never fit anywhere.
  auto tall = paginate::paginate({line_slot(500, 1)}, 100);
  EXPECT_FLOAT_EQ((*tall)[0].entries[0].bottom, 100);
  // A heading at the bottom moves to the next page.
  EXPECT_EQ(page_sizes({line_slot(40, 1), line_slot(40, 2), line_slot(20, 3, true), line_slot(40, 4)}, 100), (S{2, 2}));
  // With nothing after it there is no slot to keep it with, so it stays.
  EXPECT_EQ(page_sizes({line_slot(20, 1, true)}, 100), (S{1}));
  // A block's first line alone at the bottom moves on; two lines split normally.
  EXPECT_EQ(page_sizes({line_slot(60, 1), line_slot(30, 2), line_slot(30, 2)}, 100), (S{1, 2}));
  // Here 40 + 30 + 30 fill the page exactly and two lines of block 2 are already placed, so only
  // its last line moves on.
  EXPECT_EQ(page_sizes({line_slot(40, 1), line_slot(30, 2), line_slot(30, 2), line_slot(30, 2)}, 100), (S{3, 1}));
  // Block 2 is a single line and therefore complete, so it is not treated as a stranded first
  // line.
  EXPECT_EQ(page_sizes({line_slot(60, 1), line_slot(30, 2), line_slot(30, 3)}, 100), (S{2, 1}));
  // A table that fits on a page is not split.
  Panel row{0, 5, PanelStyle::TableRow, true};
  // The first row would fit at 50 + 30 = 80, the second would not. Both need only 60 on a new
  // page, so they move together. Their block numbers differ; the shared panel is what holds them.
  EXPECT_EQ(page_sizes({line_slot(50, 1), line_slot(30, 2, false, row), line_slot(30, 3, false, row)}, 100), (S{1, 2}));
  // Rules are 12 points whatever the base size.
  EXPECT_FLOAT_EQ((Slot{Rule{}, 0, false}.space()), 12);
  auto pages = paginate::paginate({Slot{Rule{}, 0, false}}, 100);
  // The rule is drawn in the middle of its 12 points.
  EXPECT_FLOAT_EQ((*pages)[0].entries[0].top, 6);
  EXPECT_FLOAT_EQ((*pages)[0].used, 12);
}

// Each slot fills a page exactly, so 2000 slots reach the limit and one more exceeds it.
TEST(Paginate, TwoThousandPagesAndNoMore) {
  std::vector<Slot> slots;
  for (std::uint32_t i = 0; i < 2000; ++i) slots.push_back(line_slot(100, i));
  EXPECT_EQ(paginate::paginate(slots, 100)->size(), 2000u);
  slots.push_back(line_slot(100, 9999));
  EXPECT_EQ(paginate::paginate(slots, 100).error().display(), "pdf: too large: the note needs more than 2000 pages");
}

TEST(Paint, OperatorsColoursAndFooter) {
  auto faces = layout_fixtures::half_em_faces();
  paint::PageGeometry g{595.2756f, 841.8898f, 56.6929f, 481.8897f, 702.9921f, 25.5118f};
  // Without a title no footer is painted, and an empty page is just the saved and restored
  // graphics state.
  EXPECT_EQ(paint::paint_page(faces, {}, {}, g, std::nullopt, 1, 1).content, "q\nQ\n");

  Style s;
  s.size = 10;
  Style link = s;
  link.link = "https://x.org";
  Style italic = s;
  italic.role = pdf::fonts::FontRole::Italic;
  Line l;
  l.pieces = {Piece{"ab", link, 0}, Piece{"", link, 0}, Piece{"i", italic, 0}};
  l.height = 15;
  std::vector<Slot> slots = {Slot{std::move(l), 1, false}};
  // The second entry refers to slot 9, which does not exist, and the checks below hold regardless.
  auto c = paint::paint_page(faces, slots, {{0, 0, 15}, {9, 0, 1}}, g, "  T  ", 3, 12);
  // The text area starts at 841.89 - 56.69 = 785.20 and the baseline lies 7.5 points below that,
  // at 777.70. These faces number their glyphs 31 below the character code: "a" is 97, glyph 66,
  // written 0042.
  EXPECT_NE(c.content.find("0.10 0.36 0.78 rg\nBT /F1 10.00 Tf 1 0 0.00 1 56.69 777.70 Tm <00420043> Tj ET\n"),
            std::string::npos)
      << c.content;
  // Italic is made by slanting through the text matrix, the 0.21 term. It starts two characters of
  // 5 points after the margin.
  EXPECT_NE(c.content.find("BT /F3 10.00 Tf 1 0 0.21 1 66.69 777.70 Tm <004A> Tj ET\n"), std::string::npos);
  ASSERT_EQ(c.annots.size(), 2u);  // the empty link piece still gets one
  EXPECT_FLOAT_EQ(c.annots[0].rect[1], 777.6969f - 3);
  EXPECT_FLOAT_EQ(c.annots[1].rect[0], c.annots[1].rect[2]);
  EXPECT_NE(c.content.find("0.45 0.45 0.50 rg\nBT /F1 8.50 Tf 1 0 0 1 "), std::string::npos);
  EXPECT_TRUE(c.content.ends_with("Tj ET\nQ\n"));
}

}  // namespace
