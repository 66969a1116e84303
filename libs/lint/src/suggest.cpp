/*
 * Turns a name into lower-cased code points for comparing, reading at most 128 characters of the
 * trimmed input.
 */
#include "lint/suggest.hpp"

#include "chars.hpp"
#include "text/unicode.hpp"

namespace lint::suggest {

namespace {

constexpr std::size_t kNameLength = 128;

}  // namespace

std::u32string norm(std::string_view name) {
  const std::string_view t = text::trim(name);
  std::u32string out;
  std::string lowered;
  std::size_t taken = 0;
  for (std::size_t i = 0; i < t.size() && taken < kNameLength; ++taken) {
    const auto d = text::decode_at(t, i);
    lowered.clear();
    text::append_lower(lowered, d.cp);
    chars::decode_all(out, lowered);
    // A decoded length of zero still moves on one byte, so the loop ends.
    i += d.len == 0 ? 1 : d.len;
  }
  return out;
}

}  // namespace lint::suggest
