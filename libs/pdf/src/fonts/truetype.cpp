/*
 * Parses a TrueType file into a `Face`. The table directory is read first, and the tables are then
 * found through it by tag: metrics, glyph count, advance widths and character map. Lengths are
 * checked before fixed offsets are read, which is why many `u16_be` results are dereferenced
 * without a test. After parsing, `advance` works from the stored `hmtx` data alone.
 */
#include "fonts/truetype.hpp"

#include <fmt/format.h>

namespace pdf::fonts::truetype {

namespace {

constexpr std::size_t kMaxTables = 256;

// Does no bounds check: callers must know that four bytes exist at `at`.
std::uint32_t be32(std::string_view t, std::size_t at) {
  auto b = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(t[at + i])); };
  return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

// Packs a tag with its first character in the top byte, so it compares directly with a directory
// entry: "head" is 0x68656164. Shorter tags are padded with spaces.
std::uint32_t tag_of(std::string_view tag) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(i < tag.size() ? tag[i] : ' ');
  return v;
}

error::Error lacks(std::string_view tag) { return error::Error::font(fmt::format("font lacks table {}", tag)); }

}  // namespace

error::Error truncated() { return error::Error::font("font table read out of bounds"); }

std::expected<std::uint16_t, error::Error> u16_be(std::string_view t, std::size_t at) {
  if (at > t.size() || t.size() - at < 2) return std::unexpected(truncated());
  return std::uint16_t((static_cast<unsigned char>(t[at]) << 8) | static_cast<unsigned char>(t[at + 1]));
}

// One call before a group of reads at fixed offsets replaces a check on each of them.
std::expected<void, error::Error> require_table_len(std::string_view tag, std::size_t len, std::size_t needed) {
  if (len < needed) return std::unexpected(error::Error::font(fmt::format("table {} is {} bytes, needs {}", tag, len, needed)));
  return {};
}

std::string tag_name(std::uint32_t tag) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(char((tag >> shift) & 0xFF));
  return s;
}

// Returns the begin and end offsets of the first record with this tag, not an offset and a length.
std::expected<std::pair<std::size_t, std::size_t>, error::Error> TableDirectory::span(std::string_view file,
                                                                                     std::string_view tag) const {
  std::uint32_t want = tag_of(tag);
  for (const auto& r : records) {
    if (r.tag != want) continue;
    // The sum needs 64 bits: offset 0xFFFFFFF0 plus length 0x20 would wrap to 0x10 in 32 bits and
    // pass the size test.
    std::uint64_t end = std::uint64_t(r.offset) + r.length;
    if (end > 0xFFFFFFFFull) return std::unexpected(truncated());
    if (end > file.size()) return std::unexpected(error::Error::font(fmt::format("table {} lies outside the file", tag)));
    return std::pair<std::size_t, std::size_t>{r.offset, std::size_t(end)};
  }
  return std::unexpected(lacks(tag));
}

std::expected<std::string, error::Error> TableDirectory::read_table(std::string_view file, std::string_view tag) const {
  auto s = span(file, tag);
  if (!s) return std::unexpected(lacks(tag));
  return std::string(file.substr(s->first, s->second - s->first));
}

// For optional tables: absence is an empty result, not an error that ends the parse.
std::optional<std::string> TableDirectory::copy_table(std::string_view file, std::string_view tag) const {
  auto s = span(file, tag);
  if (!s) return std::nullopt;
  return std::string(file.substr(s->first, s->second - s->first));
}

std::expected<Face, error::Error> Face::parse(std::string_view file) {
  if (file.size() < 4) return std::unexpected(error::Error::font("font file shorter than an sfnt header"));
  std::uint32_t version = be32(file, 0);
  // Only these two versions are accepted, so an OpenType file with CFF outlines, which starts with
  // "OTTO", is refused.
  if (version != 0x00010000u && version != tag_of("true")) {
    return std::unexpected(error::Error::font(fmt::format("not a TrueType font: sfnt version 0x{:08x}", version)));
  }
  if (file.size() < 6) return std::unexpected(truncated());
  std::size_t num_tables = *u16_be(file, 4);
  if (num_tables > kMaxTables) return std::unexpected(error::Error::font("font claims too many tables"));
  TableDirectory dir;
  dir.records.reserve(num_tables);
  for (std::size_t i = 0; i < num_tables; ++i) {
    // Records follow the 12-byte header, 16 bytes each. The checksum at offset 4 of a record is
    // skipped and not verified.
    std::size_t at = 12 + 16 * i;
    if (at + 16 > file.size()) return std::unexpected(error::Error::font("table directory record truncated"));
    dir.records.push_back({be32(file, at), be32(file, at + 8), be32(file, at + 12)});
  }

  Face face;
  auto head = dir.read_table(file, "head");
  if (!head) return std::unexpected(head.error());
  if (auto ok = require_table_len("head", head->size(), 54); !ok) return std::unexpected(ok.error());
  face.units_per_em = *u16_be(*head, 18);
  // `advance` and `FaceSet::font_outs` divide by this value.
  if (face.units_per_em == 0) return std::unexpected(error::Error::font("head has unitsPerEm 0"));

  auto hhea = dir.read_table(file, "hhea");
  if (!hhea) return std::unexpected(hhea.error());
  if (auto ok = require_table_len("hhea", hhea->size(), 36); !ok) return std::unexpected(ok.error());
  face.ascent = static_cast<std::int16_t>(*u16_be(*hhea, 4));
  face.descent = static_cast<std::int16_t>(*u16_be(*hhea, 6));
  // At least 1, because `advance` subtracts 1 to find the last metric.
  face.num_h_metrics = std::max<std::uint16_t>(*u16_be(*hhea, 34), 1);

  auto maxp = dir.read_table(file, "maxp");
  if (!maxp) return std::unexpected(maxp.error());
  auto glyphs = u16_be(*maxp, 4);
  if (!glyphs) return std::unexpected(glyphs.error());
  face.num_glyphs = *glyphs;

  auto hmtx = dir.read_table(file, "hmtx");
  if (!hmtx) return std::unexpected(hmtx.error());
  // A metric takes four bytes, the advance width and then the left side bearing, so three metrics
  // need 12 bytes.
  if (auto ok = require_table_len("hmtx", hmtx->size(), 4 * std::size_t(face.num_h_metrics)); !ok) {
    return std::unexpected(ok.error());
  }
  face.hmtx = std::move(*hmtx);

  // OS/2 is optional, and 72 bytes cover both reads. Its typographic ascent and descent replace
  // the hhea pair together, and only when the ascent is positive and the descent negative.
  if (auto os2 = dir.copy_table(file, "OS/2"); os2 && os2->size() >= 72) {
    auto asc = static_cast<std::int16_t>(*u16_be(*os2, 68));
    auto desc = static_cast<std::int16_t>(*u16_be(*os2, 70));
    if (asc > 0 && desc < 0) face.ascent = asc, face.descent = desc;
  }

  // Uses the span directly, as `Cmap::parse` copies what it keeps and the whole table need not be
  // copied first.
  auto cmap_span = dir.span(file, "cmap");
  if (!cmap_span) return std::unexpected(cmap_span.error());
  auto cm = cmap::Cmap::parse(file.substr(cmap_span->first, cmap_span->second - cmap_span->first));
  if (!cm) return std::unexpected(cm.error());
  face.cmap = std::move(*cm);
  return face;
}

// Glyphs past the last metric share its advance, as in monospaced fonts: with three metrics, glyph
// 7 reads entry 2, at byte 8. An advance of 1229 in a 2048-unit em becomes 600. The product fits
// 32 bits, but a very small em can push the quotient past 16, hence the cap.
std::uint16_t Face::advance(std::uint16_t g) const {
  std::size_t index = std::min<std::size_t>(g, std::size_t(num_h_metrics) - 1);
  std::uint32_t adv = 0;
  if (auto v = u16_be(hmtx, 4 * index)) adv = *v;
  std::uint32_t w = adv * 1000u / units_per_em;
  return std::uint16_t(std::min<std::uint32_t>(w, 65535));
}

}  // namespace pdf::fonts::truetype
