// UTF-8 validation and decoding.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace text {

struct Utf8Error {
  std::size_t valid_up_to = 0;
  // Length of the invalid sequence, or 0 when the input ends inside one.
  std::size_t error_len = 0;
  std::string message() const;
};

std::expected<void, Utf8Error> validate_utf8(std::string_view bytes);

}  // namespace text
