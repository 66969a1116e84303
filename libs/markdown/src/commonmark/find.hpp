// Finding the first of a few ASCII bytes, sixteen bytes at a time where the
// processor allows. The scanners spend most of their time skipping prose.
#pragma once

#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace markdown::cm {

// The first position in [from, to) holding one of Cs, or `to`.
template <char... Cs>
inline std::size_t find_first_of(std::string_view s, std::size_t from, std::size_t to) {
  const char* p = s.data();
#if defined(__SSE2__)
  while (from + 16 <= to) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from));
    __m128i hit = _mm_setzero_si128();
    ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(block, _mm_set1_epi8(Cs)))), ...);
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return from + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    from += 16;
  }
  // The rest of the range: one more block when the text goes on far enough,
  // with the hits beyond the range masked off.
  if (from < to && from + 16 <= s.size()) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from));
    __m128i hit = _mm_setzero_si128();
    ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(block, _mm_set1_epi8(Cs)))), ...);
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit)) & ((1u << (to - from)) - 1u);
    return mask != 0 ? from + static_cast<std::size_t>(__builtin_ctz(mask)) : to;
  }
#endif
  while (from < to) {
    const char c = p[from];
    if (((c == Cs) || ...)) return from;
    ++from;
  }
  return to;
}

// A candidate for the next byte that may begin inline syntax: `\n`, `*`,
// `<`, `~`, anything from `!` to `&` and anything from `[` to the backtick.
// The ranges hold a few bytes that begin nothing (`"`, `#`, `%`, `^`), so
// the caller checks each candidate.
inline std::size_t find_inline_candidate(std::string_view s, std::size_t from, std::size_t to) {
  const char* p = s.data();
#if defined(__SSE2__)
  const __m128i lo1 = _mm_set1_epi8('!'), span1 = _mm_set1_epi8('&' - '!');
  const __m128i lo2 = _mm_set1_epi8('['), span2 = _mm_set1_epi8('`' - '[');
  while (from + 16 <= to) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from));
    const __m128i r1 = _mm_sub_epi8(b, lo1);
    const __m128i r2 = _mm_sub_epi8(b, lo2);
    __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(r1, span1), r1), _mm_cmpeq_epi8(_mm_min_epu8(r2, span2), r2));
    hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(b, _mm_set1_epi8('*'))));
    hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8('<')), _mm_cmpeq_epi8(b, _mm_set1_epi8('~'))));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return from + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    from += 16;
  }
#endif
  while (from < to) {
    const auto c = static_cast<unsigned char>(p[from]);
    if ((c >= '!' && c <= '&') || (c >= '[' && c <= '`') || c == '\n' || c == '*' || c == '<' || c == '~') return from;
    ++from;
  }
  return to;
}

}  // namespace markdown::cm
