/*
 * Reads a font's character map in two stages. Parsing walks the encoding records, ranks those it
 * knows and copies the best readable subtable into a `Cmap`; lookup then searches that copy by
 * binary search. Sizes are checked against the table before arrays are allocated or filled, so the
 * element reads in the loops need no check of their own.
 */
#include "fonts/cmap.hpp"

#include <algorithm>
#include <optional>

namespace pdf::fonts::cmap {

namespace {

error::Error overflow() { return error::Error::font("cmap subtable layout overflows"); }

// Comparing `at` with the size first keeps the subtraction from wrapping below zero.
std::optional<std::uint32_t> u32(std::string_view t, std::size_t at) {
  if (at > t.size() || t.size() - at < 4) return std::nullopt;
  auto b = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(t[at + i])); };
  return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

std::optional<std::uint16_t> u16(std::string_view t, std::size_t at) {
  auto v = u16_at(t, at);
  if (!v) return std::nullopt;
  return *v;
}

// `s` is where the subtable starts within the whole cmap table. No segments, or arrays that do not
// fit, give an empty result, and `parse` goes on to the next record.
std::optional<Format4> read_format4(std::string_view t, std::size_t s) {
  auto seg_x2 = u16(t, s + 6);
  if (!seg_x2) return std::nullopt;
  std::size_t n = *seg_x2 / 2;
  if (n == 0) return std::nullopt;
  // The four arrays, each n entries, with the reserved pad after end codes.
  std::size_t ends = s + 14, starts = s + 16 + 2 * n, deltas = s + 16 + 4 * n, ranges = s + 16 + 6 * n;
  // With `s` 0 and two segments the arrays start at 14, 20, 24 and 28, so the table needs 32
  // bytes. This one test covers all four arrays, as the range offsets come last.
  if (ranges + 2 * n > t.size()) return std::nullopt;
  Format4 f;
  f.seg_count = n;
  f.range_offset_pos = ranges;
  f.end_codes.resize(n);
  f.start_codes.resize(n);
  f.id_deltas.resize(n);
  f.id_range_offsets.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    f.end_codes[i] = *u16(t, ends + 2 * i);
    f.start_codes[i] = *u16(t, starts + 2 * i);
    f.id_deltas[i] = static_cast<std::int16_t>(*u16(t, deltas + 2 * i));
    f.id_range_offsets[i] = *u16(t, ranges + 2 * i);
  }
  // Range offsets can point past the four arrays, so lookup needs the table itself and not just
  // the parsed values.
  f.table = std::string(t);
  return f;
}

constexpr std::uint32_t kMaxGroups = 2097152;

std::optional<Format12> read_format12(std::string_view t, std::size_t s) {
  if (s + 16 > t.size()) return std::nullopt;
  auto count = u32(t, s + 12);
  if (!count || *count > kMaxGroups) return std::nullopt;
  // The product is taken in 64 bits and tested before `resize`, so a false count cannot cause a
  // large allocation.
  if (s + 16 + std::uint64_t(*count) * 12 > t.size()) return std::nullopt;
  Format12 f;
  f.groups.resize(*count);
  for (std::uint32_t j = 0; j < *count; ++j) {
    std::size_t g = s + 16 + 12 * std::size_t(j);
    f.groups[j] = {*u32(t, g), *u32(t, g + 4), *u32(t, g + 8)};
  }
  return f;
}

}  // namespace

std::expected<std::uint16_t, error::Error> u16_at(std::string_view t, std::size_t at) {
  if (at > t.size() || t.size() - at < 2) return std::unexpected(overflow());
  return std::uint16_t((static_cast<unsigned char>(t[at]) << 8) | static_cast<unsigned char>(t[at + 1]));
}

// Full-repertoire records rank 3 and must be format 12; BMP records rank 2 and must be format 4.
// Other records keep rank 0 and are passed over.
std::expected<Cmap, error::Error> Cmap::parse(std::string_view t) {
  if (t.size() < 4) return std::unexpected(overflow());
  std::size_t records = *u16(t, 2);
  if (records > 1024) return std::unexpected(error::Error::font("cmap claims too many encodings"));
  std::optional<Subtable> best;
  int best_rank = 0;
  for (std::size_t i = 0; i < records; ++i) {
    std::size_t r = 4 + 8 * i;
    if (r + 8 > t.size()) return std::unexpected(error::Error::font("cmap encoding record truncated"));
    std::uint16_t platform = *u16(t, r), encoding = *u16(t, r + 2);
    std::size_t offset = *u32(t, r + 4);
    int rank = 0;
    std::uint16_t wanted = 0;
    if ((platform == 3 && encoding == 1) || (platform == 0 && encoding == 3)) {
      rank = 2, wanted = 4;
    } else if ((platform == 3 && encoding == 10) || (platform == 0 && (encoding == 4 || encoding == 6))) {
      rank = 3, wanted = 12;
    }
    // Among equals the first readable subtable stays. `best_rank` rises only after a successful
    // read, so a broken format 12 subtable still leaves a format 4 one usable.
    if (rank <= best_rank) continue;
    auto format = u16(t, offset);
    if (!format || *format != wanted) continue;
    if (wanted == 4) {
      if (auto f = read_format4(t, offset)) best = std::move(*f), best_rank = rank;
    } else {
      if (auto f = read_format12(t, offset)) best = std::move(*f), best_rank = rank;
    }
  }
  if (!best) return std::unexpected(error::Error::font("cmap has no Unicode subtable in format 4 or 12"));
  return Cmap{std::move(*best)};
}

std::uint16_t Cmap::lookup(char32_t c, std::uint16_t num_glyphs) const {
  if (auto* f = std::get_if<Format12>(&subtable)) {
    // Finds the first group that starts after `c`, so the one before it is the only candidate.
    // This relies on groups sorted by start. A group from 0x1F600 with first glyph 900 maps
    // 0x1F603 to 903.
    auto it = std::upper_bound(f->groups.begin(), f->groups.end(), std::uint32_t(c),
                               [](std::uint32_t v, const Group& g) { return v < g.start; });
    if (it == f->groups.begin()) return 0;
    const Group& g = *(it - 1);
    if (c < g.start || c > g.end) return 0;
    std::uint64_t glyph = std::uint64_t(c) - g.start + g.glyph;
    if (glyph >= 65536 || glyph >= num_glyphs) return 0;
    return std::uint16_t(glyph);
  }
  const auto& f = std::get<Format4>(subtable);
  // Must come before the cast to 16 bits below, which would turn 0x10041 into 0x41 and find the
  // wrong glyph.
  if (c > 0xFFFF) return 0;
  std::size_t n = std::min(f.end_codes.size(), f.seg_count);
  auto begin = f.end_codes.begin(), end = f.end_codes.begin() + std::ptrdiff_t(n);
  // The first segment ending at or after `c` is the only one that can hold it; if it starts after
  // `c`, the character lies in a gap.
  auto it = std::lower_bound(begin, end, std::uint16_t(c));
  if (it == end) return 0;
  std::size_t seg = std::size_t(it - begin);
  if (c < f.start_codes[seg]) return 0;
  std::uint32_t value = c;
  if (std::uint16_t ro = f.id_range_offsets[seg]; ro != 0) {
    // A range offset counts bytes from its own position in the table. With offsets at 28, segment
    // 0, offset 4 and start 0x41, character 0x43 is read at 28 + 0 + 4 + 4 = 36.
    std::uint64_t at = f.range_offset_pos + 2 * seg + std::uint64_t(ro) + 2 * (std::uint64_t(c) - f.start_codes[seg]);
    auto v = u16(f.table, at);
    if (!v) return 0;
    value = *v;
  }
  std::int64_t sum = std::int64_t(value) + f.id_deltas[seg];
  if (sum < 0) return 0;
  std::uint32_t glyph = std::uint32_t(sum) % 65536;
  if (glyph == 0 || glyph >= num_glyphs) return 0;
  return std::uint16_t(glyph);
}

}  // namespace pdf::fonts::cmap
