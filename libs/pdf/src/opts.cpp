/*
 * Holds font bytes behind a cheap shared view and checks the export options before they are used.
 * sanitised leaves its object unchanged and returns either an adjusted copy or the first error
 * found.
 */
#include "pdf/opts.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace pdf::opts {

// The view points into the string that owner_ keeps alive. The string sits behind a shared
// pointer, so it stays in place when the SharedBytes is copied.
SharedBytes SharedBytes::copy(std::string_view bytes) {
  SharedBytes b;
  b.owner_ = std::make_shared<const std::string>(bytes);
  b.view_ = *b.owner_;
  return b;
}

// There is no owner here, so the bytes must outlive every copy of the result.
SharedBytes SharedBytes::of_static(std::string_view bytes) {
  SharedBytes b;
  b.view_ = bytes;
  return b;
}

std::expected<ExportOptions, error::Error> ExportOptions::sanitised() const {
  const std::pair<const char*, const FontFile*> required[] = {
      {"regular", &fonts.regular}, {"bold", &fonts.bold}, {"mono", &fonts.mono}};
  for (auto [role, file] : required) {
    if (file->data.size() > kMaxFontBytes) {
      return std::unexpected(error::Error::too_large(
          fmt::format("font {} is {} bytes, more than {}", role, file->data.size(), kMaxFontBytes)));
    }
  }
  if (fonts.italic && fonts.italic->data.size() > kMaxFontBytes) {
    return std::unexpected(error::Error::too_large("font italic exceeds the 2 MiB cap"));
  }
  // NaN compares false with both bounds, so the range test below would let it through.
  if (!std::isfinite(margins_mm)) return std::unexpected(error::Error::invalid_options("margins_mm must be finite"));
  if (!std::isfinite(base_font_size)) {
    return std::unexpected(error::Error::invalid_options("base_font_size must be finite"));
  }
  if (base_font_size < 4 || base_font_size > 48) {
    return std::unexpected(error::Error::invalid_options("base_font_size must be between 4 and 48"));
  }
  ExportOptions out = *this;
  // Unlike the font size, a margin out of range is adjusted instead of refused: 5 becomes 10 and
  // 60 becomes 40.
  out.margins_mm = std::clamp(margins_mm, 10.0f, 40.0f);
  return out;
}

}  // namespace pdf::opts
