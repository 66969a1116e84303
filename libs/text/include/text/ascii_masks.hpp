// Bit masks of a window of 64 bytes of text, bit k for byte k: ASCII
// letters and digits, ASCII capitals, and bytes from 0x80 on (those of
// characters beyond ASCII). Scanners that cut words out of mostly-ASCII
// text take a window at a time from these and leave the rest of the text
// to their general path. Nothing here fails; the caller provides 64
// readable bytes.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace text {

struct AsciiMasks {
  std::uint64_t alnum = 0;
  std::uint64_t upper = 0;
  std::uint64_t high = 0;
};

inline AsciiMasks ascii_masks64(const char* p) {
  AsciiMasks m;
#if defined(__SSE2__)
  // Each range is moved to start at -128 so that one signed comparison
  // tests it; bytes from 0x80 on land above every range.
  const auto in = [](__m128i v, char first, char count) {
    return _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - first))),
                          _mm_set1_epi8(static_cast<char>(-128 + count)));
  };
  const auto bits = [](__m128i v) { return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(v))); };
  for (unsigned k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    // With 0x20 set every capital is its small letter, and no other byte is one.
    const __m128i letter = in(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 26);
    m.alnum |= bits(_mm_or_si128(letter, in(v, '0', 10))) << (16 * k);
    m.upper |= bits(in(v, 'A', 26)) << (16 * k);
    m.high |= bits(v) << (16 * k);
  }
#else
  for (unsigned k = 0; k < 64; ++k) {
    const auto b = static_cast<unsigned char>(p[k]);
    const std::uint64_t bit = std::uint64_t{1} << k;
    const bool up = b >= 'A' && b <= 'Z';
    if (up || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) m.alnum |= bit;
    if (up) m.upper |= bit;
    if (b >= 0x80) m.high |= bit;
  }
#endif
  return m;
}

}  // namespace text
