// A TrueType font file read into the few tables layout and embedding need.
// Parsing is bounded (256 table records, 1024 encoding records, 2,097,152
// format 12 groups) and never reads outside the file; every failure is a
// `Font` error with its message. The file itself is not kept in the face.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/cmap.hpp"
#include "pdf/error.hpp"

namespace pdf::fonts::truetype {

struct TableRecord {
  std::uint32_t tag = 0;  // the four bytes as stored, big-endian
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

struct TableDirectory {
  std::vector<TableRecord> records;  // in file order

  // The byte range of the first table with `tag`.
  std::expected<std::pair<std::size_t, std::size_t>, error::Error> span(std::string_view file,
                                                                        std::string_view tag) const;
  // A copy of the table; any failure of `span` reads "font lacks table {tag}".
  std::expected<std::string, error::Error> read_table(std::string_view file, std::string_view tag) const;
  // A copy of the table, or none on any failure.
  std::optional<std::string> copy_table(std::string_view file, std::string_view tag) const;
};

struct Face {
  std::string hmtx;
  cmap::Cmap cmap;
  std::uint16_t units_per_em = 1000;
  std::int16_t ascent = 0, descent = 0;
  std::uint16_t num_glyphs = 0;
  std::uint16_t num_h_metrics = 1;

  static std::expected<Face, error::Error> parse(std::string_view file);

  // Advance of glyph `g` (not 0) in thousandths of an em, capped at 65535.
  std::uint16_t advance(std::uint16_t g) const;
  std::uint16_t glyph(char32_t c) const { return cmap.lookup(c, num_glyphs); }
};

// Big-endian 16-bit value at `at` of a table.
std::expected<std::uint16_t, error::Error> u16_be(std::string_view table, std::size_t at);
std::expected<void, error::Error> require_table_len(std::string_view tag, std::size_t len, std::size_t needed);
std::string tag_name(std::uint32_t tag);
error::Error truncated();

}  // namespace pdf::fonts::truetype
