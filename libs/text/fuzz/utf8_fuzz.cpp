// Any bytes: validation, lossy decoding, stepping and the text functions
// agree with one another and never produce invalid UTF-8 from valid input.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/quote.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view s(reinterpret_cast<const char*>(data), size);
  auto valid = text::validate_utf8(s);
  std::string lossy = text::decode_lossy(s);
  check(text::is_utf8(lossy));
  check(text::is_utf8(text::quoted(s)));

  if (valid) {
    check(lossy == s);
    // Stepping through characters re-encodes the text exactly.
    std::string again;
    for (std::size_t i = 0; i < s.size();) {
      check(text::is_char_boundary(s, i));
      auto d = text::decode_at(s, i);
      check(d.len >= 1 && d.len <= 4);
      for (std::size_t k = 1; k < d.len; ++k) check(!text::is_char_boundary(s, i + k));
      text::append_utf8(again, d.cp);
      i += d.len;
    }
    check(again == s);
    check(text::is_utf8(text::to_lower(s)));
    check(text::is_utf8(text::to_upper(s)));
    auto t = text::trim(s);
    check(t.data() >= s.data() && t.data() + t.size() <= s.data() + s.size());
  } else {
    const auto& e = valid.error();
    check(e.valid_up_to < s.size());
    check(e.error_len <= 3);
    check(text::is_utf8(s.substr(0, e.valid_up_to)));
    check(lossy != s);
    check(lossy.compare(0, e.valid_up_to, s.substr(0, e.valid_up_to)) == 0);
    if (e.error_len == 0) {
      // Only a truncated sequence at the very end is "incomplete".
      auto rest = text::validate_utf8(s.substr(e.valid_up_to));
      check(!rest && rest.error().valid_up_to == 0 && rest.error().error_len == 0);
      check(s.size() - e.valid_up_to <= 3);
    } else {
      check(text::validate_utf8(s.substr(0, e.valid_up_to + e.error_len)).has_value() == false);
    }
    // Functions that tolerate bad bytes stay total and bounded.
    (void)text::to_lower(s);
    (void)text::trim(s);
  }
  return 0;
}
