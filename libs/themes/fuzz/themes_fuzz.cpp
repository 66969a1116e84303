// Any bytes as a theme source: the reader answers with a raw theme and notes
// or an error, and every colour it keeps writes back to a text it reads again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "themes/load.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto loaded = themes::load::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!loaded) return 0;
  for (const auto& c : loaded->raw.colors) {
    if (c && !(themes::color::Rgba::parse(c->text()) == *c)) std::abort();
  }
  for (const auto& n : loaded->notes) {
    if (n.path.empty() || n.message.empty()) std::abort();
  }
  return 0;
}
