// Object numbering, the font objects' /W and CMap texts, number formatting
// and the file layout with its cross-reference table.
#include <gtest/gtest.h>

#include <cmath>

#include "writer/writer.hpp"

namespace {

using namespace pdf::writer;

TEST(Numbers, TwoDecimalsFromTheStoredValueTiesToEven) {
  // 0.125 and 0.375 are stored exactly, so they are true ties and go to the even digit: 0.12 and
  // 0.38. A negative value that rounds to zero keeps its sign. NaN and infinity have no form as a
  // PDF number and become 0.00. 1e20f shows the value the float really holds.
  const std::vector<std::pair<float, std::string>> cases = {
      {6.48f, "6.48"}, {12.5f, "12.50"}, {0.212557f, "0.21"}, {0.125f, "0.12"}, {0.375f, "0.38"},
      {595.2756f, "595.28"}, {612, "612.00"}, {-3.14159f, "-3.14"}, {-0.001f, "-0.00"}, {0, "0.00"},
      {NAN, "0.00"}, {INFINITY, "0.00"}, {1e20f, "100000002004087734272.00"}};
  for (const auto& [v, want] : cases) EXPECT_EQ(number(v), want) << v;
}

TEST(Texts, EscapesHexFormsWidthsAndCmap) {
  // Parentheses and the backslash gain a backslash; the carriage return passes through unchanged.
  EXPECT_EQ(fonts::escape_string("a(b)c\\d\re"), "a\\(b\\)c\\\\d\re");
  // The flag puts the byte order mark FEFF in front. A character beyond FFFF becomes a surrogate
  // pair: U+1F600 less 10000 is F600, which gives D83D and DE00.
  EXPECT_EQ(utf16_hex("\xC3\x84", true), "FEFF00C4");
  EXPECT_EQ(utf16_hex("\xF0\x9F\x98\x80", false), "D83DDE00");
  EXPECT_EQ(widths_text({{3, 600}, {4, 600}, {10, 500}}), " /W [ 3 [ 600 600 ] 10 [ 500 ] ]");
  // Glyphs share a group only if they are consecutive and equally wide; glyph 4 follows 3 here,
  // but its new width starts a new group.
  EXPECT_EQ(widths_text({{3, 600}, {4, 500}}), " /W [ 3 [ 600 ] 4 [ 500 ] ]");
  EXPECT_EQ(widths_text({}), "");

  std::map<std::uint16_t, std::string> to_unicode;
  // A bfchar block may hold at most 100 entries, so 250 glyphs must be split into 100, 100 and 50.
  for (std::uint16_t g = 1; g <= 250; ++g) to_unicode[g] = "A";
  std::string cmap = cmap_text(to_unicode);
  EXPECT_NE(cmap.find("<0001> <0041>\n"), std::string::npos);
  EXPECT_EQ(cmap.find("FEFF"), std::string::npos);
  std::vector<std::string> blocks;
  // Finds each block's opening keyword, then walks back over the digits before it to collect the
  // entry count it declares.
  for (std::size_t at = cmap.find(" beginbfchar"); at != std::string::npos; at = cmap.find(" beginbfchar", at + 1)) {
    std::size_t from = at;
    while (from > 0 && cmap[from - 1] >= '0' && cmap[from - 1] <= '9') --from;
    blocks.push_back(cmap.substr(from, at - from));
  }
  EXPECT_EQ(blocks, (std::vector<std::string>{"100", "100", "50"}));
  EXPECT_TRUE(cmap.starts_with("/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"));
  EXPECT_TRUE(cmap.ends_with("endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n"));
  EXPECT_EQ(cmap_text({}).find("beginbfchar"), std::string::npos);
}

TEST(Zlib, EmptyInputIsACompleteStream) {
  std::string z = zlib("");
  ASSERT_GE(z.size(), 6u);
  // A zlib stream ends with the Adler-32 checksum of its input, high byte first, and that of no
  // input is 1. With the two header bytes this gives the minimum of 6 checked above.
  EXPECT_EQ(z.substr(z.size() - 4), std::string("\x00\x00\x00\x01", 4));
  std::vector<std::string> big(8, std::string(300000, 'q'));
  // The views point into big, which must stay alive and unchanged until zlib_all has returned.
  std::vector<std::string_view> views(big.begin(), big.end());
  auto all = zlib_all(views);
  for (const auto& z2 : all) EXPECT_EQ(z2, zlib(big[0]));
}

TEST(Serialize, OffsetsXrefAndTrailer) {
  // The dictionary with a stream is left open, since serialize adds /Length and the closing
  // brackets. The 11 stream bytes contain the word endstream, so only the written length tells
  // where the data ends. The empty slot keeps its number and is written as null.
  std::vector<std::optional<Obj>> objs = {Obj{"<< /Type /Catalog >>", std::nullopt}, std::nullopt,
                                          Obj{"<< /Filter /FlateDecode", std::string("endstream\nx", 11)}};
  std::string f = serialize(std::move(objs), 3);
  EXPECT_TRUE(f.starts_with("%PDF-1.7\n% produced by Vellumtide\n"));
  // The two header lines take 9 + 25 = 34 bytes, so object 1 starts right after them.
  EXPECT_EQ(std::string_view(f).substr(34, 7), "1 0 obj");
  EXPECT_NE(f.find("2 0 obj\nnull\nendobj\n"), std::string::npos);
  EXPECT_NE(f.find("<< /Filter /FlateDecode /Length 11 >>\nstream\nendstream\nx\nendstream\n"), std::string::npos);
  std::size_t xref = f.find("xref\n");
  EXPECT_NE(f.find("startxref\n" + std::to_string(xref) + "\n%%EOF\n"), std::string::npos);
  // The size counts entry 0 of the table as well, so three objects give 4.
  EXPECT_NE(f.find("trailer\n<< /Size 4 /Root 1 0 R /Info 3 0 R >>"), std::string::npos);
  std::string table = f.substr(xref);
  // Every entry is exactly 20 bytes, which lets a reader jump straight to one. Entry 0 is the free
  // entry, so object i + 1 is found 20 * (i + 1) bytes after it. Its first ten digits must be the
  // byte offset where that object's header begins.
  std::size_t at = table.find("0000000000 65535 f \n");
  ASSERT_NE(at, std::string::npos);
  for (int i = 0; i < 3; ++i) {
    std::string entry = table.substr(at + 20 * (i + 1), 20);
    std::size_t off = std::stoul(entry.substr(0, 10));
    EXPECT_EQ(f.substr(off, std::to_string(i + 1).size() + 6), std::to_string(i + 1) + " 0 obj") << entry;
    EXPECT_EQ(entry.substr(10), " 00000 n \n");
  }
}

// Page one has links and images and page two has neither, so one model covers both forms of a
// page. The image dictionaries are left open for the writer to finish.
model::Model two_pages() {
  model::Model m;
  m.page_width = 595.2756f;
  m.page_height = 841.8898f;
  for (int i = 0; i < 4; ++i) {
    pdf::fonts::FontOut f;
    f.name = "F" + std::to_string(i);
    f.data.data = pdf::opts::SharedBytes::copy("font");
    m.fonts.push_back(std::move(f));
  }
  model::Page a;
  a.content = "q\nQ\n";
  a.annots = {{"https://a.example/(x)", {1, 2, 3, 4}}, {"https://b.example", {5, 6, 7, 8}}};
  // X9 refers to image 7 while the model holds two, so it must be missing from the page's
  // resources.
  a.xobjects = {{"X1", 0}, {"X2", 1}, {"X9", 7}};
  model::Page b;
  b.content = "q\nQ\n";
  m.pages = {std::move(a), std::move(b)};
  model::Xobject x1;
  x1.dict = "<< /Type /XObject /Subtype /Image";
  x1.data = "rgb";
  x1.smask = std::make_unique<model::Xobject>();
  x1.smask->dict = "<< /Type /XObject /Subtype /Image /ColorSpace /DeviceGray";
  x1.smask->data = "a";
  model::Xobject x2;
  x2.dict = "<< /Type /XObject /Subtype /Image /Filter /DCTDecode";
  x2.data = "jpeg";
  m.xobjects.push_back(std::move(x1));
  m.xobjects.push_back(std::move(x2));
  m.info.title = "\xC3\x84";
  return m;
}

std::string object(const std::string& file, std::size_t n) {
  // The leading newline keeps a search for object 7 from matching inside 27 0 obj.
  std::string head = "\n" + std::to_string(n) + " 0 obj\n";
  auto at = file.find(head);
  // A missing object gives an empty string, in which no search finds anything. A check that a key
  // is absent therefore needs another check that the object exists.
  if (at == std::string::npos) return {};
  auto end = file.find("endobj", at);
  return file.substr(at + head.size(), end - at - head.size());
}

TEST(Assemble, ObjectNumbersFollowTheCounts) {
  std::string f = assemble(two_pages());
  // P = 2, F = 4: fonts from 7, images from 27 (an image with a mask takes
  // two), annotations from 30, Info 32.
  EXPECT_NE(object(f, 2).find("/Count 2 /Kids [ 3 0 R 5 0 R ]"), std::string::npos);
  std::string page = object(f, 3);
  EXPECT_NE(page.find("/MediaBox [ 0 0 595.28 841.89 ]"), std::string::npos);
  // Each font takes five objects, hence the steps from 7 to 12, 17 and 22. The resource names
  // count from F1 by position and do not follow the model's own names, which start at F0.
  EXPECT_NE(page.find("/Font << /F1 7 0 R /F2 12 0 R /F3 17 0 R /F4 22 0 R >>"), std::string::npos);
  EXPECT_NE(page.find("/XObject << /X1 27 0 R /X2 29 0 R >>"), std::string::npos) << page;
  EXPECT_NE(page.find("/Contents 4 0 R /Annots [ 30 0 R 31 0 R ] >>"), std::string::npos) << page;
  EXPECT_EQ(object(f, 5).find("/Annots"), std::string::npos);
  // This also proves that object 5 exists, which the check for absent annotations above relies on.
  EXPECT_NE(object(f, 5).find("/XObject << >>"), std::string::npos);
  EXPECT_NE(object(f, 7).find("/DescendantFonts [ 8 0 R ] /ToUnicode 11 0 R"), std::string::npos);
  EXPECT_NE(object(f, 8).find("/DW 1000  /CIDToGIDMap /Identity"), std::string::npos);
  // Length1 is the size of the font file before compression, here the four bytes of font.
  EXPECT_NE(object(f, 10).find("/Type /FontFile2 /Filter /FlateDecode /Length1 4"), std::string::npos);
  EXPECT_NE(object(f, 27).find("/SMask 28 0 R"), std::string::npos);
  EXPECT_NE(object(f, 28).find("/DeviceGray"), std::string::npos);
  EXPECT_NE(object(f, 29).find("/DCTDecode /Length 4 >>\nstream\njpeg\nendstream"), std::string::npos);
  // The parentheses in the address are escaped, since a bare one could end the PDF string early.
  EXPECT_NE(object(f, 30).find("/Rect [ 1.00 2.00 3.00 4.00 ] /Border [ 0 0 0 ] /A << /S /URI /URI "
                               "(https://a.example/\\(x\\)) >> >>"),
            std::string::npos);
  EXPECT_EQ(object(f, 32), "<< /Title <FEFF00C4> /Producer (Vellumtide) >>\n");
  // The last object is 32, and entry 0 brings the size to 33.
  EXPECT_NE(f.find("/Size 33 /Root 1 0 R /Info 32 0 R"), std::string::npos);
}

TEST(Assemble, NoTitleNoDateOnlyProducer) {
  auto m = two_pages();
  m.info.title.reset();
  m.pages[0].annots.clear();
  m.xobjects.clear();
  // The model is built a second time because it cannot be copied: an image owns its mask through a
  // unique_ptr.
  auto dated = two_pages();
  dated.info.title.reset();
  dated.pages[0].annots.clear();
  dated.xobjects.clear();
  dated.info.creation_date = "D:2026(1)";
  std::string f = assemble(std::move(m));
  // Without images and links the Info object comes right after the fonts, at 7 + 4 x 5 = 27. A
  // missing title or date leaves its key out instead of writing an empty value.
  EXPECT_EQ(object(f, 27), "<< /Producer (Vellumtide) >>\n");
  f = assemble(std::move(dated));
  // The date is escaped like other strings and follows the producer.
  EXPECT_EQ(object(f, 27), "<< /Producer (Vellumtide) /CreationDate (D:2026\\(1\\)) >>\n");
}

}  // namespace
