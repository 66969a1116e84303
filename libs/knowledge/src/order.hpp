// Total orders on floats, highest first, as the rankings sort them.
#pragma once

#include <bit>
#include <cstdint>

namespace knowledge::order {

// A key whose integer order is the IEEE total order of the float.
inline std::int32_t total_key(float f) {
  auto bits = std::bit_cast<std::int32_t>(f);
  return bits < 0 ? static_cast<std::int32_t>(bits ^ 0x7FFFFFFF) : bits;
}
inline std::int64_t total_key(double d) {
  auto bits = std::bit_cast<std::int64_t>(d);
  return bits < 0 ? static_cast<std::int64_t>(bits ^ 0x7FFFFFFFFFFFFFFFLL) : bits;
}

}  // namespace knowledge::order
