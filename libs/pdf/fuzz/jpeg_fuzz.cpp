// Any bytes after the JPEG start marker: a frame of a known colour space
// with both sizes at least 1, or no image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "image/image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes("\xFF\xD8", 2);
  bytes.append(reinterpret_cast<const char*>(data), size);
  std::uint64_t budget = pdf::image::kImageBudget;
  auto r = pdf::image::read(bytes, budget);
  if (!r) std::abort();
  if (*r) {
    const auto& d = **r;
    if (!d.is_jpeg || d.width == 0 || d.height == 0 || d.jpeg != bytes) std::abort();
    if (d.colour_space != "DeviceGray" && d.colour_space != "DeviceRGB" && d.colour_space != "DeviceCMYK") std::abort();
  }
  return 0;
}
