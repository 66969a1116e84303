// The Unicode subtable of a TrueType cmap table: format 4 (the Basic
// Multilingual Plane) or format 12 (the whole repertoire). Parsing chooses the
// best candidate record; lookups never fail, an unmapped character is glyph 0.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pdf/error.hpp"

namespace pdf::fonts::cmap {

struct Format4 {
  std::vector<std::uint16_t> end_codes, start_codes, id_range_offsets;
  std::vector<std::int16_t> id_deltas;
  std::size_t seg_count = 0;
  std::size_t range_offset_pos = 0;  // byte position of the id range offsets in `table`
  std::string table;                 // the whole cmap table, for glyph index array reads
};

struct Group {
  std::uint32_t start = 0, end = 0, glyph = 0;
};

struct Format12 {
  std::vector<Group> groups;
};

using Subtable = std::variant<Format4, Format12>;

struct Cmap {
  Subtable subtable;

  static std::expected<Cmap, error::Error> parse(std::string_view table);

  // The glyph of `c`, or 0 when it is not mapped (or maps to `num_glyphs` or
  // beyond).
  std::uint16_t lookup(char32_t c, std::uint16_t num_glyphs) const;
};

// Big-endian 16-bit value at `at` inside a cmap table.
std::expected<std::uint16_t, error::Error> u16_at(std::string_view table, std::size_t at);

}  // namespace pdf::fonts::cmap
