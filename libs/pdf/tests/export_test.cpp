// Whole exports checked by the PDF oracle programs.
#include <gtest/gtest.h>

#include <map>

#include "image_fixtures.hpp"
#include "map_assets.hpp"
#include "oracle_checks.hpp"
#include "pdf/export.hpp"
#include "pdf/fonts/builtin.hpp"
#include "scratch.hpp"

namespace {

using pdf_oracles::quoted;
using pdf_oracles::run;
using map_assets::MapAssets;

// Each call starts from the built-in fonts and a title, because the title is also what the footer
// shows.
pdf::opts::ExportOptions options(std::optional<std::string> title = "Test note") {
  pdf::opts::ExportOptions o;
  o.fonts = pdf::fonts::builtin::font_set();
  o.title = std::move(title);
  return o;
}

// Keeps the scratch directory, the file inside it and the export result together for as long as
// the oracle programs need to read them.
struct Written {
  scratch::Dir dir;
  std::filesystem::path file;
  pdf::export_::Exported result;
};

// Returns null after recording a failure, so callers must assert on the pointer first. It uses
// EXPECT because the ASSERT macros need a function that returns void.
std::unique_ptr<Written> export_to_file(std::string_view note, const pdf::opts::ExportOptions& o,
                                        pdf::opts::AssetSource& assets) {
  auto w = std::make_unique<Written>();
  auto r = pdf::export_::export_pdf(note, o, assets);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
  if (!r) return nullptr;
  w->result = std::move(*r);
  w->file = w->dir.path() / "out.pdf";
  scratch::write(w->file, w->result.bytes);
  return w;
}

// Turns each run of white space into one space and drops it at both ends, since pdftotext adds
// line breaks and a form feed after a page. A pending space is written only before the next
// character: " a\n\nb\f" becomes "a b".
std::string collapse_ws(const std::string& s) {
  std::string out;
  bool space = false;
  for (char c : s) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r') {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// Latin, Greek, Cyrillic and mathematical characters, then words with "ff", "ffi" and "ffl", which
// a font could replace by ligatures.
const char* kMultilingual =
    "Grüße aus München, Straße und Übermaß.\n\n"
    "Un été à Noël: où est la crème brûlée?\n\n"
    "Καλημέρα κόσμε, αλφάβητο.\n\n"
    "Съешь же ещё этих мягких булок.\n\n"
    "∀x ∈ ℝ: x² ≥ 0, ∑ ≠ ∞ ≈ √2\n\n"
    "office waffle baffled\n";

TEST(Export, MultilingualTextExtractsExactlyItsWords) {
  pdf::opts::NoAssets none;
  auto w = export_to_file(kMultilingual, options("Wörter"), none);
  ASSERT_TRUE(w);
  oracle_checks::check_file(w->file, 1);
  auto text = run("pdftotext -enc UTF-8 " + quoted(w->file) + " -");
  ASSERT_EQ(text.status, 0);
  EXPECT_EQ(text.out.find("\xEF\xBB\xBF"), std::string::npos) << "U+FEFF in the text";
  // The Latin ligatures U+FB00 to U+FB06 differ only in the last UTF-8 byte: U+FB01 is EF AC 81.
  // Finding one would mean that a search for "office" in the PDF fails.
  for (std::uint32_t cp = 0xFB00; cp <= 0xFB06; ++cp) {
    std::string lig;
    lig += char(0xEF), lig += char(0xAC), lig += char(0x80 + (cp - 0xFB00));
    EXPECT_EQ(text.out.find(lig), std::string::npos) << "ligature U+" << std::hex << cp;
  }
  // The footer is part of the extracted text and comes after the body. Comparing the whole text
  // catches lost, doubled and reordered words alike.
  std::string expected = collapse_ws(std::string(kMultilingual) + "Wörter \u2014 page 1 of 1");
  EXPECT_EQ(collapse_ws(text.out), expected);
  auto info = run("pdfinfo " + quoted(w->file));
  EXPECT_EQ(pdf_oracles::info_field(info.out, "Title"), "Wörter");
  EXPECT_NE(pdf_oracles::info_field(info.out, "Page size").find("595.28 x 841.89"), std::string::npos) << info.out;
}

// One sample of each kind of block and inline style. The names pic.png, photo.jpg and Embedded
// must match the assets of the test below; missing.png is left out there on purpose to get a
// placeholder.
const char* kEveryBlock =
    "---\ntitle: Demo\ntags: [a, b]\n---\n"
    "# Heading one\n\n"
    "A paragraph with **bold**, *italic*, ***both***, `code`, ~~gone~~, ==marked==, $x^2$ and a "
    "[link](https://example.com) and [[Other note]] and #tag.\n\n"
    "## Lists\n\n"
    "- bullet one\n- bullet two\n  - nested\n1. first\n2. second\n- [ ] open task\n- [x] done task\n\n"
    "> a plain quote\n> on two lines\n\n"
    "> [!warning] Careful\n> inside the callout\n\n"
    "| Name | Value |\n|---|---|\n| a | 1 |\n| b \\| c | 2 |\n\n"
    "```cpp\nint main() {\n\treturn 0;\n}\n```\n\n"
    "    indented code\n\n"
    "***\n\n"
    "![[pic.png]]\n\n"
    "![[photo.jpg]]\n\n"
    "![[missing.png]]\n\n"
    "![[Embedded]]\n\n"
    "Text with a footnote[^1].\n\n"
    "[^1]: The footnote text.\n";

TEST(Export, EveryBlockKindRendersWithImagesAndPassesTheOracles) {
  MapAssets assets;
  assets.images["pic.png"] = image_fixtures::rgba_png(64, 32);
  assets.images["photo.jpg"] = image_fixtures::grey_jpeg(32, 16);
  assets.notes["Embedded"] = "Embedded text from another note.\n";
  auto o = options();
  // Needed for the front matter to appear on the page; the last three texts searched for below
  // come from it.
  o.include_properties = true;
  auto w = export_to_file(kEveryBlock, o, assets);
  ASSERT_TRUE(w);
  oracle_checks::check_file(w->file, w->result.pages);
  EXPECT_EQ(w->result.pages, 1u);

  auto images = run("pdfimages -list " + quoted(w->file));
  ASSERT_EQ(images.status, 0) << images.out;
  // The strings follow the column layout of pdfimages, spacing included. A PNG with transparency
  // is stored as two images of the same size, the RGB colours and a grey soft mask, while the JPEG
  // keeps its own encoding and single grey channel.
  EXPECT_NE(images.out.find("image      64    32  rgb     3   8  image"), std::string::npos) << images.out;
  EXPECT_NE(images.out.find("smask      64    32  gray    1   8  image"), std::string::npos) << images.out;
  EXPECT_NE(images.out.find("image      32    16  gray    1   8  jpeg"), std::string::npos) << images.out;

  auto text = run("pdftotext -enc UTF-8 " + quoted(w->file) + " -");
  // Short phrases are searched for one by one, so that wrapping and column order in the extracted
  // text do not matter.
  for (const char* want : {"Heading one", "bold", "italic", "gone", "#tag", "warning: Careful",
                           "inside the callout", "int main() {", "return 0;", "indented code",
                           "missing.png", "Embedded text from another note.", "Footnotes", "The footnote text.",
                           "title", "Demo", "a, b"}) {
    EXPECT_NE(text.out.find(want), std::string::npos) << want << "\n" << text.out;
  }

  // Page 1 rendered in grey is not blank; a colour copy is kept to look at.
  auto ppm = run("pdftoppm -r 60 -gray -f 1 -l 1 " + quoted(w->file) + " " + quoted(w->dir.path() / "page"));
  ASSERT_EQ(ppm.status, 0) << ppm.out;
  std::string pgm;
  // pdftoppm adds a page number to the given name, so the picture is found by its extension.
  for (auto& e : std::filesystem::directory_iterator(w->dir.path())) {
    if (e.path().extension() == ".pgm") pgm = scratch::read(e.path());
  }
  ASSERT_GT(pgm.size(), 100u);
  std::size_t dark = 0;
  // A binary PGM has a short text header and then one byte per pixel. Starting at the middle skips
  // the header, so this counts the dark pixels in the lower half of the page.
  for (std::size_t i = pgm.size() / 2; i < pgm.size(); ++i) dark += static_cast<unsigned char>(pgm[i]) < 128;
  EXPECT_GT(dark, 200u);
  // Set the variable to an output path prefix to keep a PNG for viewing. The outcome of this run
  // is not checked.
  if (const char* keep = std::getenv("VT_PDF_KEEP_PNG")) {
    run("pdftoppm -r 80 -png -f 1 -l 1 " + quoted(w->file) + " " + quoted(keep));
  }
}

// Nothing is laid out, yet the file still has a page, and the footer is its only text.
TEST(Export, EmptyNoteIsOnePageWithItsFooter) {
  pdf::opts::NoAssets none;
  auto w = export_to_file("", options("Empty"), none);
  ASSERT_TRUE(w);
  oracle_checks::check_file(w->file, 1);
  auto text = run("pdftotext -enc UTF-8 " + quoted(w->file) + " -");
  EXPECT_EQ(collapse_ws(text.out), "Empty \u2014 page 1 of 1");
}

// Checks that page numbers and the total agree across a long document, on Letter paper instead of
// the default A4.
TEST(Export, LongNoteSpansPagesWithNumberedFooters) {
  std::string note;
  for (int i = 0; i < 400; ++i) note += "Paragraph number " + std::to_string(i) + " with some words to wrap.\n\n";
  pdf::opts::NoAssets none;
  auto o = options("Long");
  o.page = pdf::opts::PageSize::Letter;
  auto w = export_to_file(note, o, none);
  ASSERT_TRUE(w);
  ASSERT_GT(w->result.pages, 5u);
  oracle_checks::check_file(w->file, w->result.pages);
  auto info = run("pdfinfo " + quoted(w->file));
  EXPECT_NE(pdf_oracles::info_field(info.out, "Page size").find("612 x 792"), std::string::npos) << info.out;
  // Only a first page is given, so the extraction runs from there to the end, which is the last
  // page alone. Finding paragraph 399 on it shows that the end of the note was not cut off.
  auto last = run("pdftotext -enc UTF-8 -f " + std::to_string(w->result.pages) + " " + quoted(w->file) + " -");
  EXPECT_NE(last.out.find("Long \u2014 page " + std::to_string(w->result.pages) + " of " +
                          std::to_string(w->result.pages)),
            std::string::npos);
  EXPECT_NE(last.out.find("Paragraph number 399"), std::string::npos);
}

TEST(Export, MissingGlyphsAreListedWithTheirMeasuredWidth) {
  // U+E000 is in no built-in face.
  pdf::opts::NoAssets none;
  // The literal is split before "b" because that letter is also a hexadecimal digit and would be
  // read as part of the \x80 escape.
  auto w = export_to_file("a\xEE\x80\x80" "b\n", options(), none);
  ASSERT_TRUE(w);
  oracle_checks::check_file(w->file, 1);
  // A character without a glyph is drawn as glyph 0, and its width of 500 must be in the width
  // list, or viewers would place the following text elsewhere. The search works on the raw bytes
  // because this dictionary is not compressed.
  EXPECT_NE(w->result.bytes.find("/W [ 0 [ 500 ]"), std::string::npos);
}

// The writer can put FEFF in front of UTF-16 text. In a ToUnicode map it would become part of
// every character copied from the PDF.
TEST(Export, ToUnicodeDestinationsCarryNoByteOrderMark) {
  pdf::opts::NoAssets none;
  auto w = export_to_file("A\n", options(), none);
  ASSERT_TRUE(w);
  // Streams are compressed in the export, so qpdf first rewrites the file with them expanded.
  auto qdf = run("qpdf --qdf --object-streams=disable " + quoted(w->file) + " -");
  // Only the end of the mapping is matched, which leaves the glyph number free to differ between
  // fonts.
  EXPECT_NE(qdf.out.find("> <0041>"), std::string::npos);
  EXPECT_EQ(qdf.out.find("> <FEFF"), std::string::npos);
}

}  // namespace
