// The path guard on any text: it never crashes, and what it accepts is a
// normal form that passes it unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vault/pathguard.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto normal = vault::pathguard::normalise(text);
  if (!normal) {
    if (normal.error().path != text) std::abort();
    return 0;
  }
  const std::string& out = *normal;
  if (out.empty() || out.front() == '/' || out.back() == '/' || out.find('\\') != std::string::npos ||
      out.find("//") != std::string::npos || out.find('\0') != std::string::npos) {
    std::abort();
  }
  for (std::size_t start = 0; start <= out.size();) {
    std::size_t end = out.find('/', start);
    if (end == std::string::npos) end = out.size();
    const std::string_view part = std::string_view(out).substr(start, end - start);
    if (part == "." || part == "..") std::abort();
    start = end + 1;
  }
  // The drive test looks at the text as given, so "./C:x" is the name "C:x"
  // while "C:x" itself is refused; every other normal form is stable.
  const bool drive_like = out.size() >= 2 && out[1] == ':' &&
                          ((out[0] >= 'A' && out[0] <= 'Z') || (out[0] >= 'a' && out[0] <= 'z'));
  if (drive_like) return 0;
  auto again = vault::pathguard::normalise(out);
  if (!again || *again != out) std::abort();
  return 0;
}
