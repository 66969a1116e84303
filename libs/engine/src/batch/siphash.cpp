/*
 * Computes SipHash over two byte ranges as if they were joined. The key seeds four state words,
 * whole blocks of the first range are compressed straight from memory, and its remainder, the
 * second range and the length byte pass through an eight-byte buffer before the closing rounds.
 */
#include "batch/siphash.hpp"

#include <cstring>

namespace engine::batch::siphash {

namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct State {
  std::uint64_t v0, v1, v2, v3;

  explicit State(Key k)
      : v0(k.k0 ^ 0x736f6d6570736575ULL),
        v1(k.k1 ^ 0x646f72616e646f6dULL),
        v2(k.k0 ^ 0x6c7967656e657261ULL),
        v3(k.k1 ^ 0x7465646279746573ULL) {}

  void round() {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  }

  void compress(std::uint64_t m, int c) {
    v3 ^= m;
    for (int i = 0; i < c; ++i) round();
    v0 ^= m;
  }
};

std::uint64_t load_le(const unsigned char* p) {
  std::uint64_t m = 0;
  // Going from byte 7 down leaves byte 0 lowest, whatever the machine's byte order.
  for (int i = 7; i >= 0; --i) m = (m << 8) | p[i];
  return m;
}

}  // namespace

std::uint64_t siphash_with_tail(int c, int d, Key key, std::string_view bytes, std::string_view tail) {
  State s(key);
  const std::size_t total = bytes.size() + tail.size();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) s.compress(load_le(p + i), c);
  // What is left of `bytes` and then `tail`, in blocks of eight with the
  // last one padded and marked with the length.
  unsigned char block[8];
  std::size_t fill = 0;
  auto feed = [&](std::string_view part) {
    for (char ch : part) {
      block[fill++] = static_cast<unsigned char>(ch);
      if (fill == 8) {
        s.compress(load_le(block), c);
        fill = 0;
      }
    }
  };
  feed(bytes.substr(whole));
  feed(tail);
  // `feed` leaves `fill` between 0 and 7, so byte 7 is free for the length. With 13 bytes and a
  // tail of 1, `fill` is 6, bytes 6 and 7 are zeroed and byte 7 becomes 14.
  std::memset(block + fill, 0, 8 - fill);
  block[7] = static_cast<unsigned char>(total & 0xff);
  s.compress(load_le(block), c);
  s.v2 ^= 0xff;
  for (int i = 0; i < d; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::uint64_t siphash(int c, int d, Key key, std::string_view bytes) { return siphash_with_tail(c, d, key, bytes, {}); }

}  // namespace engine::batch::siphash
