/*
 * Turns the bytes of a PNG or JPEG into a Decoded value and charges its size to a budget the
 * caller passes by reference. The outer read picks the format by signature. For PNG, the chunks
 * are gathered first, inflate_capped expands the joined IDAT data, unfilter undoes the row filters
 * and splits colour from alpha, and only then is the result charged. For JPEG, the segments are
 * walked as far as a frame header and the file is copied as it stands. Input that is not accepted
 * gives an empty Outcome, while errors are of the too-large kind.
 */
#include <cstdlib>
#include <limits>

#include <fmt/format.h>
#include <zlib.h>

#include "image/image.hpp"

namespace pdf::image {

namespace {

// Four bytes must be present from `at`; the callers check this. Each byte passes through unsigned
// char because a plain char of 0x80 or more may be negative and would spread its sign into the
// higher bytes.
std::uint32_t be32(std::string_view b, std::size_t at) {
  auto v = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(b[at + i])); };
  return (v(0) << 24) | (v(1) << 16) | (v(2) << 8) | v(3);
}

// Stops at the largest 64-bit value instead of wrapping, so an enormous product still fails the
// cap and budget comparisons that follow.
std::uint64_t mul_sat(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

}  // namespace

// The comparison comes before the subtraction, so the unsigned budget cannot wrap and a refused
// charge leaves it unchanged.
std::expected<void, error::Error> charge(std::uint64_t& budget, std::uint64_t cost, std::string_view what) {
  if (cost > budget) {
    return std::unexpected(
        error::Error::too_large(fmt::format("{} exceeds the remaining {} MiB image budget", what, kImageBudget >> 20)));
  }
  budget -= cost;
  return {};
}

namespace png {

std::optional<std::string> inflate_capped(std::string_view data, std::size_t cap) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  std::string out;
  // The extra byte lets the caller tell a stream of exactly `cap` bytes from a longer one, which
  // is cut at cap + 1 bytes and returned without an error.
  std::size_t limit = cap + 1;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  // zlib counts input in uInt, so longer data is handed over in pieces and `fed` tracks how much
  // has been given.
  z.avail_in = uInt(std::min<std::size_t>(data.size(), std::numeric_limits<uInt>::max()));
  std::size_t fed = z.avail_in;
  int rc = Z_OK;
  while (true) {
    if (out.size() >= limit) break;
    // While chunks fill up, the output grows to 64, 128, 256 KiB and so on, until the limit
    // shortens the last chunk.
    std::size_t chunk = std::min<std::size_t>(limit - out.size(), std::max<std::size_t>(out.size(), 1 << 16));
    std::size_t old = out.size();
    out.resize(old + chunk);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + old);
    z.avail_out = uInt(chunk);
    rc = inflate(&z, Z_NO_FLUSH);
    // Drops the part inflate did not fill, so out.size() is the true byte count for the limit test
    // and the next write position.
    out.resize(old + (chunk - z.avail_out));
    if (z.avail_in == 0 && fed < data.size()) {
      std::size_t more = std::min<std::size_t>(data.size() - fed, std::numeric_limits<uInt>::max());
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + fed));
      z.avail_in = uInt(more);
      fed += more;
    }
    if (rc == Z_STREAM_END) break;
    // Z_BUF_ERROR means that this call could make no progress. It is final only when no input is
    // left, which is tested after the refill above.
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      inflateEnd(&z);
      return std::nullopt;
    }
    if (rc == Z_BUF_ERROR && z.avail_in == 0) {
      // The input ended before the stream did.
      inflateEnd(&z);
      return std::nullopt;
    }
  }
  inflateEnd(&z);
  return out;
}

// Expects 8-bit rows in one pass, each led by a filter byte. Too little data or an unusable
// palette gives none. Bytes after the last row are ignored.
std::expected<std::optional<Raster>, error::Error> unfilter(std::uint32_t width, std::uint32_t height,
                                                            std::uint8_t colour_type, std::string_view data,
                                                            std::string_view palette, std::string_view trns) {
  // Bytes per pixel, which is also the distance back to the same sample of the pixel on the left.
  std::size_t bpp = 4;
  switch (colour_type) {
    case 0: bpp = 1; break;
    case 2: bpp = 3; break;
    case 3: bpp = 1; break;
    case 4: bpp = 2; break;
    default: bpp = 4; break;
  }
  std::uint64_t row_len = mul_sat(bpp, width);
  std::uint64_t stride = row_len + 1;
  // Both dimensions are 32-bit values, so this product can pass 64 bits. For 1000 by 10 RGB
  // pixels, row_len is 3000, stride 3001 and total 30010.
  std::uint64_t total = mul_sat(stride, height);
  if (row_len == std::numeric_limits<std::uint64_t>::max() || total == std::numeric_limits<std::uint64_t>::max() ||
      total > kMaxInflated) {
    return std::unexpected(error::Error::too_large("png raster exceeds the 64 MiB cap"));
  }
  // Counts whole rows by division: with stride 3001 and height 10, 30009 bytes hold only 9 rows,
  // so the result is none.
  if (data.size() / stride < height) return std::optional<Raster>{};
  std::string rows(std::size_t(row_len) * height, '\0');
  auto* out = reinterpret_cast<unsigned char*>(rows.data());
  const auto* in = reinterpret_cast<const unsigned char*>(data.data());
  const std::size_t rl = std::size_t(row_len);
  for (std::size_t y = 0; y < height; ++y) {
    const unsigned char* src = in + y * std::size_t(stride);
    unsigned char filter = src[0];
    ++src;
    unsigned char* row = out + y * rl;
    // The filters predict from bytes already restored in `rows`, not from the input, so rows must
    // go top to bottom and bytes left to right. Neighbours outside the image count as 0.
    const unsigned char* up = y ? row - rl : nullptr;
    switch (filter) {
      case 1:
        for (std::size_t i = 0; i < rl; ++i) row[i] = std::uint8_t(src[i] + (i >= bpp ? row[i - bpp] : 0));
        break;
      case 2:
        for (std::size_t i = 0; i < rl; ++i) row[i] = std::uint8_t(src[i] + (up ? up[i] : 0));
        break;
      case 3:
        for (std::size_t i = 0; i < rl; ++i) {
          unsigned a = i >= bpp ? row[i - bpp] : 0, b = up ? up[i] : 0;
          row[i] = std::uint8_t(src[i] + ((a + b) >> 1));
        }
        break;
      case 4:
        for (std::size_t i = 0; i < rl; ++i) {
          int a = i >= bpp ? row[i - bpp] : 0, b = up ? up[i] : 0, c = (up && i >= bpp) ? up[i - bpp] : 0;
          // Picks the neighbour nearest to a + b - c, with ties going to a, then b. For a = 10, b
          // = 25, c = 20, p is 15 and the distances are 5, 10 and 5, so a is used. The order of
          // the tests is part of the format.
          int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          int pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
          row[i] = std::uint8_t(src[i] + pred);
        }
        break;
      default:
        // None, and unknown filter types left as stored.
        std::copy(src, src + rl, row);
        break;
    }
  }
  Raster r;
  r.width = width;
  r.height = height;
  const std::size_t pixels = std::size_t(width) * height;
  switch (colour_type) {
    case 0:
      r.samples = std::move(rows);
      r.components = 1;
      break;
    case 4: {
      r.samples.resize(pixels);
      std::string alpha(pixels, '\0');
      for (std::size_t i = 0; i < pixels; ++i) r.samples[i] = rows[2 * i], alpha[i] = rows[2 * i + 1];
      r.alpha = std::move(alpha);
      r.components = 1;
      break;
    }
    case 2:
      r.samples = std::move(rows);
      r.components = 3;
      break;
    case 6: {
      r.samples.resize(pixels * 3);
      std::string alpha(pixels, '\0');
      for (std::size_t i = 0; i < pixels; ++i) {
        r.samples[3 * i] = rows[4 * i];
        r.samples[3 * i + 1] = rows[4 * i + 1];
        r.samples[3 * i + 2] = rows[4 * i + 2];
        alpha[i] = rows[4 * i + 3];
      }
      r.alpha = std::move(alpha);
      r.components = 3;
      break;
    }
    case 3: {
      if (palette.size() < 3 || palette.size() % 3 != 0) return std::optional<Raster>{};
      r.samples.resize(pixels * 3);
      std::optional<std::string> alpha;
      if (!trns.empty()) alpha.emplace(pixels, '\0');
      for (std::size_t i = 0; i < pixels; ++i) {
        std::size_t idx = static_cast<unsigned char>(rows[i]);
        // A palette of 6 bytes has entries 0 and 1; index 2 would need byte 8, so the whole image
        // is refused.
        if (3 * idx + 2 >= palette.size()) return std::optional<Raster>{};
        r.samples[3 * i] = palette[3 * idx];
        r.samples[3 * i + 1] = palette[3 * idx + 1];
        r.samples[3 * i + 2] = palette[3 * idx + 2];
        // The transparency table may be shorter than the palette, and entries past its end are
        // opaque.
        if (alpha) (*alpha)[i] = idx < trns.size() ? trns[idx] : char(255);
      }
      r.alpha = std::move(alpha);
      r.components = 3;
      break;
    }
    default:
      return std::unexpected(error::Error::too_large("png colour type out of range"));
  }
  return std::optional<Raster>{std::move(r)};
}

std::expected<Outcome, error::Error> read(std::string_view b, std::uint64_t& budget) {
  struct Header {
    std::uint32_t width = 0, height = 0;
    std::uint8_t depth = 0, colour = 0;
  };
  Header header;
  bool have_header = false;
  std::string idat;
  std::string_view plte, trns;
  std::size_t pos = 8;
  // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum. Requiring the first
  // eight bytes here also keeps b.size() - data_at from wrapping.
  while (b.size() >= pos + 8) {
    std::uint32_t len = be32(b, pos);
    std::string_view type = b.substr(pos + 4, 4);
    std::size_t data_at = pos + 8;
    std::string_view data = (len <= b.size() - data_at) ? b.substr(data_at, len) : std::string_view{};
    pos = data_at + data.size() + 4;
    if (type == "IHDR") {
      // Byte 12 is the interlace method, and 0 is the single-pass layout that unfilter can read.
      if (data.size() >= 13 && data[12] == 0) {
        header = Header{be32(data, 0), be32(data, 4), std::uint8_t(data[8]), std::uint8_t(data[9])};
        have_header = true;
      } else {
        have_header = false;
      }
    } else if (type == "IDAT") {
      if (idat.size() + data.size() > 2 * std::size_t(kMaxInflated) + (1 << 20)) break;  // far beyond any accepted image
      // The IDAT chunks are pieces of one zlib stream, so they must be joined in file order before
      // inflating.
      idat.append(data);
    } else if (type == "PLTE") {
      plte = data;
    } else if (type == "tRNS") {
      trns = data;
    } else if (type == "IEND") {
      break;
    }
    if (pos > b.size()) break;
  }
  if (!have_header || header.width == 0 || header.height == 0 || header.depth != 8) return Outcome{};
  auto inflated = inflate_capped(idat, kMaxInflated);
  // A stream that fails to inflate becomes empty data. unfilter then finds too few rows and
  // returns none, unless the header's dimensions already exceed the cap.
  std::string data = inflated ? std::move(*inflated) : std::string{};
  if (data.size() > kMaxInflated) return std::unexpected(error::Error::too_large("png decompresses past the 64 MiB cap"));
  auto raster = unfilter(header.width, header.height, header.colour, data, plte, trns);
  if (!raster) return std::unexpected(raster.error());
  if (!*raster) return Outcome{};
  Raster& r = **raster;
  // A 1000 by 1000 image with colour and alpha is charged 3,000,000 here and 1,000,000 for the
  // alpha plane below.
  std::uint64_t cost = mul_sat(mul_sat(r.width, r.height), r.components);
  if (auto ok = charge(budget, cost, "png raster"); !ok) return std::unexpected(ok.error());
  if (r.alpha) {
    if (auto ok = charge(budget, mul_sat(r.width, r.height), "png alpha plane"); !ok) return std::unexpected(ok.error());
  }
  Decoded d;
  d.raster = std::move(r.samples);
  d.alpha = std::move(r.alpha);
  d.colour_space = r.components == 1 ? "DeviceGray" : "DeviceRGB";
  d.width = r.width;
  d.height = r.height;
  return Outcome{std::move(d)};
}

}  // namespace png

namespace jpeg {

// Bytes missing from the payload read as 0, so a short one fails on precision, component count or
// size.
std::optional<Frame> read_sof(std::string_view p, std::uint8_t m) {
  auto at = [&](std::size_t i) -> unsigned { return i < p.size() ? static_cast<unsigned char>(p[i]) : 0u; };
  if (m >= 0xC2) return std::nullopt;
  unsigned precision = p.empty() ? 0xFF : at(0);
  if (precision != 8) return std::nullopt;
  // Height is stored before width, high byte first: 0x01 0xE0 gives 256 + 224 = 480.
  unsigned height = at(1) * 256 + at(2), width = at(3) * 256 + at(4), comps = at(5);
  Frame f;
  if (comps == 1) f.colour_space = "DeviceGray";
  else if (comps == 3) f.colour_space = "DeviceRGB";
  else if (comps == 4) f.colour_space = "DeviceCMYK";
  else return std::nullopt;
  if (width == 0 || height == 0) return std::nullopt;
  f.width = std::uint16_t(width);
  f.height = std::uint16_t(height);
  return f;
}

std::expected<Outcome, error::Error> read(std::string_view b, std::uint64_t& budget) {
  if (b.size() < 6) return Outcome{};
  std::size_t pos = 2;
  // pos stays within b.size(): a skip of two needs four bytes left, and a jump to `end` is taken
  // only when `end` is below the size. The subtraction therefore cannot wrap.
  while (b.size() - pos >= 4) {
    if (static_cast<unsigned char>(b[pos]) != 0xFF) return Outcome{};
    unsigned m = static_cast<unsigned char>(b[pos + 1]);
    if ((m >= 0xD0 && m <= 0xD7) || m == 0x01 || m == 0xFF) {
      pos += 2;
      continue;
    }
    std::size_t len = (std::size_t(static_cast<unsigned char>(b[pos + 2])) << 8) | static_cast<unsigned char>(b[pos + 3]);
    // The length counts its own two bytes but not the marker. With pos 2 and len 16, end is 20 and
    // the payload is the 14 bytes from 6.
    std::size_t end = pos + 2 + len;
    if (m >= 0xC0 && m <= 0xC3) {
      std::string_view payload = (end >= pos + 4 && end <= b.size()) ? b.substr(pos + 4, end - pos - 4) : std::string_view{};
      auto frame = read_sof(payload, std::uint8_t(m));
      // Returning before the charge means that a refused frame costs no budget.
      if (!frame) return Outcome{};
      if (auto ok = charge(budget, b.size(), "jpeg file"); !ok) return std::unexpected(ok.error());
      Decoded d;
      d.jpeg = std::string(b);
      d.colour_space = frame->colour_space;
      d.width = frame->width;
      d.height = frame->height;
      d.is_jpeg = true;
      return Outcome{std::move(d)};
    }
    if (m == 0xC8 || m == 0xC9 || m == 0xCC || m == 0xD9) return Outcome{};
    if (end >= b.size()) return Outcome{};
    pos = end;
  }
  return Outcome{};
}

}  // namespace jpeg

std::expected<Outcome, error::Error> read(std::string_view bytes, std::uint64_t& budget) {
  static constexpr unsigned char kPng[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  if (bytes.size() >= 8 && std::equal(kPng, kPng + 8, reinterpret_cast<const unsigned char*>(bytes.data()))) {
    return png::read(bytes, budget);
  }
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xD8) {
    return jpeg::read(bytes, budget);
  }
  return Outcome{};
}

}  // namespace pdf::image
