// SipHash with a chosen number of compression and finalisation rounds, over
// a 128-bit key given as two little-endian 64-bit words. Pure and total.
#pragma once

#include <cstdint>
#include <string_view>

namespace engine::batch::siphash {

struct Key {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

// `c` rounds per 8-byte block and `d` finalisation rounds (SipHash-c-d).
std::uint64_t siphash(int c, int d, Key key, std::string_view bytes);

// SipHash-c-d over `bytes` followed by `tail`, without copying `bytes`.
std::uint64_t siphash_with_tail(int c, int d, Key key, std::string_view bytes, std::string_view tail);

}  // namespace engine::batch::siphash
