// Any bytes: `check_json` accepts exactly what the strict reader accepts,
// and formatting then minifying gives the minified text. The reader takes a
// NUL byte outside a string as the end of its input; `check_json` refuses
// it like any other stray byte, so texts holding one are compared only in
// that direction.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "blocks/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool ours = blocks::json::check_json(text).has_value();
  const bool theirs = nlohmann::json::accept(text);
  if (text.find('\0') == std::string_view::npos ? ours != theirs : (ours && !theirs)) std::abort();
  if (!ours) return 0;
  auto mini = blocks::json::minify_json(text);
  auto pretty = blocks::json::format_json(text);
  if (!mini) std::abort();
  if (pretty) {
    auto again = blocks::json::minify_json(*pretty);
    if (!again || *again != *mini) std::abort();
  }
  return 0;
}
