// PNG reconstruction and conversion, JPEG frames, and the image budget.
#include <gtest/gtest.h>

#include "image/image.hpp"
#include "image_fixtures.hpp"

namespace {

using image_fixtures::PngSpec;
using pdf::image::Outcome;

// The budget is taken by value, so every call starts from its own copy and no charge carries over
// to the next. An error fails the test here, while a refusal comes back as an empty Outcome.
// EXPECT_FALSE(read_ok(...)) therefore means that the file was read without an error and gave no
// image.
Outcome read_ok(const std::string& bytes, std::uint64_t budget = pdf::image::kImageBudget) {
  auto r = pdf::image::read(bytes, budget);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
  return r ? std::move(*r) : Outcome{};
}

TEST(Png, FiltersAreReversed) {
  // Two grey-alpha pixels per row (bpp 2), one row per filter type 0..4 and 7.
  const std::string rows[] = {
      std::string("\x00\x0A\x14\x1E\x28", 5),  // None
      std::string("\x01\x01\x02\x03\x04", 5),  // Sub: 1 2 4 6
      std::string("\x02\x01\x01\x01\x01", 5),  // Up: 2 3 5 7
      std::string("\x03\x02\x02\x02\x02", 5),  // Average: (0+2)/2+2=3, (0+3)/2+2=3, (3+5)/2+2=6, (3+7)/2+2=7
      std::string("\x04\x01\x01\x01\x01", 5),  // Paeth
      std::string("\x07\x09\x08\x07\x06", 5),  // unknown: as stored
  };
  std::string data;
  for (const auto& r : rows) data += r;
  // Width 2, height 6 and colour type 4 (grey with alpha), so each row is a filter byte plus four
  // sample bytes. Unfiltering works on the interleaved bytes and the result holds grey and alpha
  // apart: row 0 is 10 20 30 40 and gives grey 10 30 and alpha 20 40.
  auto r = pdf::image::png::unfilter(2, 6, 4, data, {}, {});
  // Two layers are checked: the outer one is empty on an error, the inner one on a refusal.
  ASSERT_TRUE(r && *r);
  const auto& raster = **r;
  std::string grey, alpha;
  for (unsigned char c : raster.samples) grey += std::to_string(c) + " ";
  for (unsigned char c : *raster.alpha) alpha += std::to_string(c) + " ";
  // Paeth row: left/up/upper-left predictors: 3+1=4 (up), 3+1=4, a=4,b=6,c=3 -> p=7 -> pb=1 -> b=6 ->7; 
  // a=4,b=7,c=3 -> p=8 -> pb=1 -> 7+1=8.
  EXPECT_EQ(grey, "10 30 1 4 2 5 3 6 4 7 9 7 ");
  EXPECT_EQ(alpha, "20 40 2 6 3 7 3 7 4 8 8 6 ");
}

TEST(Png, ColourTypesAndRefusals) {
  auto rgba = read_ok(image_fixtures::rgba_png(3, 2));
  ASSERT_TRUE(rgba);
  EXPECT_EQ(rgba->colour_space, "DeviceRGB");
  // Three samples for each of the 3 x 2 pixels make 18 bytes; alpha is kept out of the raster and
  // has one byte per pixel.
  EXPECT_EQ(rgba->raster.size(), 18u);
  EXPECT_EQ(rgba->alpha->size(), 6u);

  PngSpec grey{2, 1, 8, 0, 0, std::string("\x00\x10\x20", 3), {}, {}};
  auto g = read_ok(image_fixtures::png(grey));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->colour_space, "DeviceGray");
  EXPECT_EQ(g->raster, std::string("\x10\x20", 2));
  EXPECT_FALSE(g->alpha);

  // The indices 0 1 2 are expanded through the palette to RGB triples. The transparency string
  // covers entry 0 alone, so entries 1 and 2 come out opaque (FF).
  PngSpec indexed{3, 1, 8, 3, 0, std::string("\x00\x00\x01\x02", 4), std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9),
                  std::string("\x80", 1)};
  auto ix = read_ok(image_fixtures::png(indexed));
  ASSERT_TRUE(ix);
  EXPECT_EQ(ix->raster, std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9));
  EXPECT_EQ(*ix->alpha, std::string("\x80\xFF\xFF", 3));
  indexed.trns.clear();
  EXPECT_FALSE(read_ok(image_fixtures::png(indexed))->alpha);
  indexed.filtered = std::string("\x00\x00\x01\x03", 4);  // index 3 past the palette
  EXPECT_FALSE(read_ok(image_fixtures::png(indexed)));

  PngSpec interlaced = grey;
  interlaced.interlace = 1;
  PngSpec sixteen = grey;
  sixteen.depth = 16;
  PngSpec no_data = grey;
  no_data.filtered.clear();
  // Two rows of two grey pixels need 2 x (1 + 2) = 6 filtered bytes and only 3 are given.
  PngSpec short_rows{2, 2, 8, 0, 0, std::string("\x00\x10\x20", 3), {}, {}};
  for (const auto& spec : {interlaced, sixteen, no_data, short_rows}) EXPECT_FALSE(read_ok(image_fixtures::png(spec)));
  PngSpec extra = grey;
  extra.filtered += "trailing bytes";
  EXPECT_TRUE(read_ok(image_fixtures::png(extra)));
  EXPECT_FALSE(read_ok("not an image at all"));

  // An undefined colour type is an error with a message, unlike the refusals above, so read is
  // called directly: read_ok would fail the test.
  PngSpec bad_type = grey;
  bad_type.colour = 5;
  bad_type.filtered = std::string(9, '\0');
  std::uint64_t budget = pdf::image::kImageBudget;
  EXPECT_EQ(pdf::image::read(image_fixtures::png(bad_type), budget).error().message, "png colour type out of range");
}

TEST(Png, CapsOnInflationAndRaster) {
  std::uint64_t budget = pdf::image::kImageBudget;
  // The raster would be 10^10 bytes but the data holds one. Getting the cap message shows that the
  // declared size is judged before the missing rows are.
  PngSpec huge{100000, 100000, 8, 0, 0, std::string("\x00", 1), {}, {}};
  EXPECT_EQ(pdf::image::read(image_fixtures::png(huge), budget).error().message, "png raster exceeds the 64 MiB cap");
  // Just over 64 MiB of zeros inflates past the cap.
  PngSpec bomb{1, 1, 8, 0, 0, std::string(67108865, '\0'), {}, {}};
  EXPECT_EQ(pdf::image::read(image_fixtures::png(bomb), budget).error().message,
            "png decompresses past the 64 MiB cap");
  // Both failed reads were given this same variable, and neither charged it.
  EXPECT_EQ(budget, pdf::image::kImageBudget);
}

TEST(Png, BudgetIsChargedPerEmbed) {
  // 50 MiB of grey raster: two fit in 128 MiB, the third does not.
  PngSpec big{7168, 7314, 8, 0, 0, {}, {}, {}};
  std::string row(7169, '\0');
  for (std::uint32_t y = 0; y < big.height; ++y) big.filtered += row;
  std::string file = image_fixtures::png(big);
  // One variable is passed to all three reads, which is how the charges add up.
  std::uint64_t budget = pdf::image::kImageBudget;
  EXPECT_TRUE(pdf::image::read(file, budget));
  EXPECT_TRUE(pdf::image::read(file, budget));
  auto third = pdf::image::read(file, budget);
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().message, "png raster exceeds the remaining 128 MiB image budget");
}

TEST(Jpeg, FramesDecideWhatIsEmbedded) {
  auto base = read_ok(image_fixtures::grey_jpeg(16, 8));
  ASSERT_TRUE(base);
  EXPECT_TRUE(base->is_jpeg);
  EXPECT_EQ(base->width, 16u);
  EXPECT_EQ(base->height, 8u);
  EXPECT_EQ(base->colour_space, "DeviceGray");
  // The component count picks the colour space: 1 is grey, 3 RGB and 4 CMYK. Two components match
  // none and are refused below.
  EXPECT_EQ(read_ok(image_fixtures::grey_jpeg(8, 8, 0xC1, 4))->colour_space, "DeviceCMYK");
  EXPECT_EQ(read_ok(image_fixtures::grey_jpeg(8, 8, 0xC0, 3))->colour_space, "DeviceRGB");
  EXPECT_FALSE(read_ok(image_fixtures::grey_jpeg(8, 8, 0xC2)));  // progressive
  EXPECT_FALSE(read_ok(image_fixtures::grey_jpeg(0, 0)));
  EXPECT_FALSE(read_ok(image_fixtures::grey_jpeg(8, 8, 0xC0, 2)));
  EXPECT_FALSE(pdf::image::jpeg::read_sof({}, 0xC0));
  // The segment reads as precision 12, height 8, width 8, one component; only the precision is out
  // of line.
  EXPECT_FALSE(pdf::image::jpeg::read_sof(std::string("\x0C\x00\x08\x00\x08\x01", 6), 0xC0));  // 12-bit
  // A JPEG is measured by its file size, not by its decoded raster, and running over the budget is
  // an error rather than an empty Outcome.
  std::uint64_t tiny = 10;
  EXPECT_EQ(pdf::image::read(image_fixtures::grey_jpeg(8, 8), tiny).error().message,
            "jpeg file exceeds the remaining 128 MiB image budget");
}

}  // namespace
