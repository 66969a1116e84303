// Compiles the first part of the input as a pattern (either case mode) and
// matches it against the rest as a text. The text is cut so that the
// matcher's memory bound is honoured, and mended to UTF-8 as the engine
// expects; the pattern is taken as it comes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "regex/regex.hpp"
#include "text/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Layout: one flag byte, then pattern and text split at the first NUL.
  if (input.empty()) return 0;
  const bool ignore_case = (input[0] & 1) != 0;
  const std::string_view rest = input.substr(1);
  const std::size_t cut = rest.find('\0');
  const std::string_view pattern = rest.substr(0, cut);
  const std::string text = text::decode_lossy(cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1));

  auto re = regex::Regex::compile(pattern, ignore_case);
  if (!re) {
    (void)re.error().message();
    return 0;
  }
  auto matches = re->find_all(text, 100);
  auto spans = re->ranges(text, 100);
  if (matches.has_value() != spans.has_value()) __builtin_trap();
  if (matches) {
    if (matches->size() != spans->size()) __builtin_trap();
    std::size_t last_end = 0;
    for (std::size_t i = 0; i < matches->size(); ++i) {
      const auto& m = (*matches)[i];
      if (m.start >= m.end || m.start < last_end || m.end > text.size()) __builtin_trap();
      if ((*spans)[i] != regex::ByteRange{m.start, m.end}) __builtin_trap();
      if (m.groups.size() != re->groups()) __builtin_trap();
      last_end = m.end;
    }
  }
  return 0;
}
