#include "text/utf8.hpp"

#include <fmt/format.h>

namespace text {

std::string Utf8Error::message() const {
  if (error_len == 0) return fmt::format("incomplete utf-8 byte sequence from index {}", valid_up_to);
  return fmt::format("invalid utf-8 sequence of {} bytes from index {}", error_len, valid_up_to);
}

// Placeholder until the real implementation lands.
std::expected<void, Utf8Error> validate_utf8(std::string_view bytes) {
  (void)bytes;
  return {};
}

}  // namespace text
