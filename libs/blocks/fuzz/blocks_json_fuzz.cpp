// Any bytes: `check_json` accepts exactly what the strict reader accepts,
// and formatting then minifying gives the minified text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "blocks/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool ours = blocks::json::check_json(text).has_value();
  if (ours != nlohmann::json::accept(text)) std::abort();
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
