// Reading the two image formats the export embeds: 8-bit non-interlaced PNG,
// decoded to raw samples, and 8-bit baseline or extended sequential JPEG,
// passed through unchanged. No step reads outside the file; the inflated data
// and the raster of one PNG are each capped at 64 MiB before they are made,
// and every image is charged to the export's image budget.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "pdf/error.hpp"

namespace pdf::image {

inline constexpr std::uint64_t kImageBudget = 134217728;  // 128 MiB per export
inline constexpr std::size_t kMaxInflated = 67108864;     // 64 MiB per PNG

struct Decoded {
  std::string raster;  // PNG samples, 8 bits, rows top to bottom; empty for a JPEG
  std::string jpeg;    // the whole JPEG file; empty for a PNG
  std::optional<std::string> alpha;
  std::string colour_space;  // "DeviceGray", "DeviceRGB" or "DeviceCMYK"
  std::uint32_t width = 0, height = 0;
  bool is_jpeg = false;
};

// None: not a PNG or JPEG this reader accepts.
using Outcome = std::optional<Decoded>;

// Reads `bytes` as PNG or JPEG, charging `budget`; failures are TooLarge.
std::expected<Outcome, error::Error> read(std::string_view bytes, std::uint64_t& budget);

namespace png {

struct Raster {
  std::string samples;
  std::optional<std::string> alpha;
  std::uint32_t width = 0, height = 0;
  std::uint8_t components = 0;
};

std::expected<std::optional<Raster>, error::Error> unfilter(std::uint32_t width, std::uint32_t height,
                                                            std::uint8_t colour_type, std::string_view data,
                                                            std::string_view palette, std::string_view trns);

// Inflates one zlib stream into at most `cap` + 1 bytes; none when the
// stream cannot be inflated.
std::optional<std::string> inflate_capped(std::string_view data, std::size_t cap);

std::expected<Outcome, error::Error> read(std::string_view bytes, std::uint64_t& budget);

}  // namespace png

namespace jpeg {

struct Frame {
  std::string colour_space;
  std::uint16_t width = 0, height = 0;
};

std::optional<Frame> read_sof(std::string_view payload, std::uint8_t marker);

std::expected<Outcome, error::Error> read(std::string_view bytes, std::uint64_t& budget);

}  // namespace jpeg

}  // namespace pdf::image
