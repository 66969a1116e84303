// Any bytes after the PNG signature: an image within the caps, no image, or
// a too-large error; never a read outside the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "image/image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes("\x89PNG\r\n\x1a\n", 8);
  bytes.append(reinterpret_cast<const char*>(data), size);
  std::uint64_t budget = pdf::image::kImageBudget;
  auto r = pdf::image::read(bytes, budget);
  if (!r) {
    if (r.error().kind != pdf::error::Error::Kind::TooLarge) std::abort();
    return 0;
  }
  if (*r) {
    const auto& d = **r;
    std::size_t comps = d.colour_space == "DeviceGray" ? 1 : 3;
    if (d.width == 0 || d.height == 0 || d.raster.size() != std::size_t(d.width) * d.height * comps) std::abort();
    if (d.alpha && d.alpha->size() != std::size_t(d.width) * d.height) std::abort();
  }
  return 0;
}
