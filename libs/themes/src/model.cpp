/*
 * Gives the text names of variants and callout kinds, and finds a theme's colour by its key.
 */
#include "themes/model.hpp"

#include <algorithm>

namespace themes::model {

std::string_view name(Variant v) { return v == Variant::Dark ? "dark" : "light"; }
// The enum value is used as an index without a check, so `kCalloutNames` must follow the enum's
// order.
std::string_view name(CalloutKind k) { return kCalloutNames[static_cast<std::size_t>(k)]; }

// An unknown key yields the first colour, so the result is always a valid reference into this
// theme.
const color::Rgba& Theme::color(std::string_view key) const {
  auto it = std::find(kColorKeys.begin(), kColorKeys.end(), key);
  return colors[it == kColorKeys.end() ? 0 : static_cast<std::size_t>(it - kColorKeys.begin())];
}

}  // namespace themes::model
