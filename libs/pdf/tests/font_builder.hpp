// A minimal TrueType file assembled from tables, for the reader's tests:
// head, hhea, maxp, hmtx and a cmap with chosen subtables, each table
// replaceable or removable.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace font_builder {

inline void u16(std::string& s, std::uint32_t v) {
  s.push_back(char((v >> 8) & 0xFF));
  s.push_back(char(v & 0xFF));
}
inline void u32(std::string& s, std::uint32_t v) {
  u16(s, v >> 16);
  u16(s, v & 0xFFFF);
}

// A format 4 subtable of (start, end, delta) segments with offset 0, plus
// the closing 0xFFFF segment.
inline std::string format4(const std::vector<std::array<std::uint32_t, 3>>& segs) {
  std::vector<std::array<std::uint32_t, 3>> all = segs;
  all.push_back({0xFFFF, 0xFFFF, 1});
  std::string s;
  std::size_t n = all.size();
  u16(s, 4);
  u16(s, std::uint32_t(16 + 8 * n));
  u16(s, 0);
  u16(s, std::uint32_t(2 * n));
  u16(s, 0), u16(s, 0), u16(s, 0);
  for (auto& g : all) u16(s, g[1]);
  u16(s, 0);
  for (auto& g : all) u16(s, g[0]);
  for (auto& g : all) u16(s, g[2] & 0xFFFF);
  for (std::size_t i = 0; i < n; ++i) u16(s, 0);
  return s;
}

// A format 12 subtable of (start, end, start glyph) groups.
inline std::string format12(const std::vector<std::array<std::uint32_t, 3>>& groups) {
  std::string s;
  u16(s, 12);
  u16(s, 0);
  u32(s, std::uint32_t(16 + 12 * groups.size()));
  u32(s, 0);
  u32(s, std::uint32_t(groups.size()));
  for (auto& g : groups) u32(s, g[0]), u32(s, g[1]), u32(s, g[2]);
  return s;
}

// A cmap table of (platform, encoding, subtable) records.
inline std::string cmap(const std::vector<std::tuple<int, int, std::string>>& records) {
  std::string s;
  u16(s, 0);
  u16(s, std::uint32_t(records.size()));
  std::uint32_t offset = std::uint32_t(4 + 8 * records.size());
  std::string bodies;
  for (auto& [p, e, body] : records) {
    u16(s, std::uint32_t(p));
    u16(s, std::uint32_t(e));
    u32(s, offset + std::uint32_t(bodies.size()));
    bodies += body;
  }
  return s + bodies;
}

struct Font {
  std::map<std::string, std::string> tables;

  // 1000 units per em, glyphs 0..num_glyphs-1 with advances 100 × (g + 1),
  // 'A'..'Z' mapped to glyphs 1..26.
  static Font basic(std::uint16_t num_glyphs = 30, std::uint16_t h_metrics = 30) {
    Font f;
    std::string head(54, '\0');
    head[18] = char(1000 >> 8), head[19] = char(1000 & 0xFF);
    f.tables["head"] = head;
    std::string hhea(36, '\0');
    hhea[4] = char(800 >> 8), hhea[5] = char(800 & 0xFF);
    std::int16_t desc = -200;
    hhea[6] = char((std::uint16_t(desc) >> 8) & 0xFF), hhea[7] = char(std::uint16_t(desc) & 0xFF);
    hhea[34] = char(h_metrics >> 8), hhea[35] = char(h_metrics & 0xFF);
    f.tables["hhea"] = hhea;
    std::string maxp(6, '\0');
    maxp[4] = char(num_glyphs >> 8), maxp[5] = char(num_glyphs & 0xFF);
    f.tables["maxp"] = maxp;
    std::string hmtx;
    for (std::uint32_t g = 0; g < h_metrics; ++g) u16(hmtx, 100 * (g + 1)), u16(hmtx, 0);
    f.tables["hmtx"] = hmtx;
    f.tables["cmap"] = cmap({{3, 1, format4({{'A', 'Z', std::uint32_t(1 - 'A')}})}});
    return f;
  }

  std::string bytes(std::uint32_t version = 0x00010000) const {
    std::string s;
    u32(s, version);
    u16(s, std::uint32_t(tables.size()));
    u16(s, 0), u16(s, 0), u16(s, 0);
    std::uint32_t offset = std::uint32_t(12 + 16 * tables.size());
    std::string bodies;
    for (auto& [tag, body] : tables) {
      std::string t = tag;
      t.resize(4, ' ');
      s += t;
      u32(s, 0);
      u32(s, offset + std::uint32_t(bodies.size()));
      u32(s, std::uint32_t(body.size()));
      bodies += body;
      while (bodies.size() % 4) bodies.push_back('\0');
    }
    return s + bodies;
  }
};

}  // namespace font_builder
