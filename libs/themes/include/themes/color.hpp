// `themes::color::Rgba`: one colour, read from "#rrggbb" or "#rrggbbaa" and
// written back in lower case, the alpha pair only when not opaque.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace themes::load {
struct LoadError;
}

namespace themes::color {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;

  // Exactly `#` and 6 or 8 hexadecimal digits, either case; else `BadColor`.
  static std::expected<Rgba, load::LoadError> parse(std::string_view text);
  std::string text() const;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

}  // namespace themes::color
