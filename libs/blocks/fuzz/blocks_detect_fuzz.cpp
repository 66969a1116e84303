// Any bytes: a guess is one of the twelve names or none, and only the head
// of the text decides it.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "blocks/detect.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static constexpr std::array<std::string_view, 12> names = {"bash", "javascript", "python", "php",  "html", "xml",
                                                             "json", "yaml",       "diff",   "rust", "sql",  "toml"};
  const auto guess = blocks::detect::detect_language(text);
  if (guess && std::find(names.begin(), names.end(), *guess) == names.end()) std::abort();
  if (size > blocks::detect::kHeadBytes) return 0;
  std::string longer(text);
  longer.append(blocks::detect::kHeadBytes + 16 - size, '\n');
  longer.append("trailing");
  // Padding past the head never changes the guess, unless the text's own
  // last line ran into the padding.
  if (text.ends_with('\n') && blocks::detect::detect_language(longer) != guess) std::abort();
  return 0;
}
