/*
 * Turns Base64 text into bytes, four characters to a group and up to three bytes from each. The
 * first fault ends the decoding with an error, and no partial result is returned.
 */
#include "base64.hpp"

#include <fmt/format.h>

namespace engine::base64 {

namespace {

int value_of(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

error::Error fail(std::string_view message) { return error::Error::invalid_base64(message); }

}  // namespace

std::expected<std::string, error::Error> decode(std::string_view text) {
  std::string out;
  // A full group takes at least four characters, so this room is enough for the whole result.
  out.reserve(text.size() / 4 * 3);
  unsigned group[4] = {0, 0, 0, 0};
  int filled = 0;
  int pads = 0;
  // Unlike `pads`, this is not reset with the group, so `TQ==TQ==` fails at its second `T`.
  bool after_pad = false;
  for (unsigned char c : text) {
    if (c == 9 || c == 10 || c == 11 || c == 12 || c == 13 || c == 32) continue;
    unsigned v = 0;
    if (c == '=') {
      if (++pads > 2) return std::unexpected(fail("padding covers more than two characters"));
      after_pad = true;
    } else {
      int mapped = value_of(c);
      if (mapped < 0) return std::unexpected(fail(fmt::format("byte {:#04x} is not base64", c)));
      if (after_pad) return std::unexpected(fail("padding must stand at the very end"));
      v = unsigned(mapped);
    }
    group[filled++] = v;
    if (filled == 4) {
      // Each pad drops one byte: `TQ==` has two, so only (19 << 2) | (16 >> 4) = 77, the letter
      // `M`, is kept.
      std::size_t n = std::size_t(3 - pads);
      if (out.size() + n > kMaxDecoded) {
        return std::unexpected(fail(fmt::format("the decoded payload is over the {} byte cap", kMaxDecoded)));
      }
      unsigned char bytes[3] = {
          static_cast<unsigned char>((group[0] << 2) | (group[1] >> 4)),
          static_cast<unsigned char>(((group[1] & 0xF) << 4) | (group[2] >> 2)),
          static_cast<unsigned char>(((group[2] & 0x3) << 6) | group[3]),
      };
      out.append(reinterpret_cast<const char*>(bytes), n);
      filled = 0;
      pads = 0;
    }
  }
  if (filled != 0) return std::unexpected(fail("the payload is not a multiple of four characters"));
  return out;
}

}  // namespace engine::base64
