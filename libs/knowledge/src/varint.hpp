// The little-endian base-128 integers the passage index and the analyses
// write their term lists and postings in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace knowledge::detail {

inline void put_varint(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (; v >= 0x80; v >>= 7) out.push_back(static_cast<std::uint8_t>(v | 0x80));
  out.push_back(static_cast<std::uint8_t>(v));
}

// Writes `v` at `at` (room for five bytes) and returns where it ends.
inline std::uint8_t* write_varint(std::uint8_t* at, std::uint32_t v) {
  for (; v >= 0x80; v >>= 7) *at++ = static_cast<std::uint8_t>(v | 0x80);
  *at++ = static_cast<std::uint8_t>(v);
  return at;
}

inline constexpr std::size_t kLongestVarint = 5;

}  // namespace knowledge::detail
