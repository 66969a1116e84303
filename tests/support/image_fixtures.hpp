// Small image files made in memory for tests: PNGs of any colour type,
// filter and interlace flag, and a baseline JPEG whose entropy data is one
// uniform block per 8×8 tile. Test-only; links zlib.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

namespace image_fixtures {

inline void put32(std::string& s, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(char((v >> shift) & 0xFF));
}

inline void chunk(std::string& png, const std::string& type, const std::string& data) {
  put32(png, std::uint32_t(data.size()));
  std::string body = type + data;
  png += body;
  put32(png, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

inline std::string deflate(const std::string& raw, int level = 6) {
  uLongf cap = compressBound(uLong(raw.size()));
  std::string out(cap, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &cap, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()),
            level);
  out.resize(cap);
  return out;
}

struct PngSpec {
  std::uint32_t width = 1, height = 1;
  std::uint8_t depth = 8, colour = 6, interlace = 0;
  std::string filtered;  // the image data before compression, filter bytes included
  std::string plte, trns;
};

inline std::string png(const PngSpec& s) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  put32(ihdr, s.width);
  put32(ihdr, s.height);
  ihdr += char(s.depth);
  ihdr += char(s.colour);
  ihdr += '\0';
  ihdr += '\0';
  ihdr += char(s.interlace);
  chunk(out, "IHDR", ihdr);
  if (!s.plte.empty()) chunk(out, "PLTE", s.plte);
  if (!s.trns.empty()) chunk(out, "tRNS", s.trns);
  if (!s.filtered.empty()) chunk(out, "IDAT", deflate(s.filtered));
  chunk(out, "IEND", "");
  return out;
}

// An RGBA PNG of w × h pixels, a gradient with an alpha ramp, rows unfiltered.
inline std::string rgba_png(std::uint32_t w, std::uint32_t h) {
  PngSpec s{w, h, 8, 6, 0, {}, {}, {}};
  for (std::uint32_t y = 0; y < h; ++y) {
    s.filtered += '\0';
    for (std::uint32_t x = 0; x < w; ++x) {
      s.filtered += char(x * 255 / (w > 1 ? w - 1 : 1));
      s.filtered += char(y * 255 / (h > 1 ? h - 1 : 1));
      s.filtered += char(128);
      s.filtered += char(64 + (x * 191) / (w > 1 ? w - 1 : 1));
    }
  }
  return png(s);
}

// A baseline grey JPEG of w × h pixels (multiples of 8 decode exactly): every
// block has DC difference 0 and ends at once, so it decodes to mid grey.
inline std::string grey_jpeg(std::uint16_t w, std::uint16_t h, std::uint8_t sof = 0xC0, std::uint8_t comps = 1) {
  std::string j("\xFF\xD8", 2);
  j += std::string("\xFF\xDB\x00\x43\x00", 5) + std::string(64, '\x01');
  std::string sofp;
  sofp += char(8);
  sofp += char(h >> 8), sofp += char(h & 0xFF), sofp += char(w >> 8), sofp += char(w & 0xFF);
  sofp += char(comps);
  for (std::uint8_t c = 0; c < comps; ++c) sofp += char(c + 1), sofp += char(0x11), sofp += char(0);
  j += "\xFF";
  j += char(sof);
  std::size_t len = sofp.size() + 2;
  j += char(len >> 8), j += char(len & 0xFF);
  j += sofp;
  std::string dht_counts = std::string("\x01", 1) + std::string(15, '\0');
  j += std::string("\xFF\xC4\x00\x14\x00", 5) + dht_counts + std::string("\x00", 1);
  j += std::string("\xFF\xC4\x00\x14\x10", 5) + dht_counts + std::string("\x00", 1);
  std::string sos;
  sos += char(comps);
  for (std::uint8_t c = 0; c < comps; ++c) sos += char(c + 1), sos += char(0);
  sos += std::string("\x00\x3F\x00", 3);
  j += "\xFF\xDA";
  len = sos.size() + 2;
  j += char(len >> 8), j += char(len & 0xFF);
  j += sos;
  // Two bits per block and component ("0" for DC category 0, "0" for EOB),
  // padded with ones.
  std::size_t blocks = std::size_t((w + 7) / 8) * ((h + 7) / 8) * comps;
  std::size_t bits = 2 * blocks;
  std::string data((bits + 7) / 8, '\0');
  std::size_t pad = data.size() * 8 - bits;
  if (pad) data.back() = char((1u << pad) - 1);
  j += data;
  j += "\xFF\xD9";
  return j;
}

}  // namespace image_fixtures
