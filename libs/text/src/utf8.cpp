#include "text/utf8.hpp"

#include <cstdint>
#include <cstring>

#include <fmt/format.h>

namespace text {

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

inline std::uint64_t load64(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Skips the ASCII prefix of [p, end) a few words at a time; most note text is
// ASCII, so this loop is where validation spends its time.
inline const char* skip_ascii(const char* p, const char* end) {
  while (end - p >= 32) {
    std::uint64_t w = load64(p) | load64(p + 8) | load64(p + 16) | load64(p + 24);
    if (w & kHighBits) break;
    p += 32;
  }
  while (end - p >= 8) {
    if (load64(p) & kHighBits) break;
    p += 8;
  }
  while (p < end && static_cast<unsigned char>(*p) < 0x80) ++p;
  return p;
}

// Outcome of reading one non-ASCII sequence: its length when valid (> 0),
// otherwise the length of the maximal invalid subpart (error_len, > 0) or the
// signal that the input ends inside a valid prefix (error_len 0).
struct Step {
  std::size_t len = 0;        // valid sequence length, 0 when invalid
  std::size_t error_len = 0;  // see above; meaningful only when len == 0
  char32_t cp = 0;
};

inline Step step_at(const unsigned char* s, std::size_t n) {
  unsigned b0 = s[0];
  std::size_t need;
  unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
  char32_t cp;
  if (b0 < 0x80) return {1, 0, b0};
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {0, 1, 0};
  }
  for (std::size_t i = 1; i < need; ++i) {
    if (i >= n) return {0, 0, 0};
    unsigned b = s[i];
    unsigned l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
    if (b < l || b > h) return {0, i, 0};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {need, 0, cp};
}

}  // namespace

std::string Utf8Error::message() const {
  if (error_len == 0) return fmt::format("incomplete utf-8 byte sequence from index {}", valid_up_to);
  return fmt::format("invalid utf-8 sequence of {} bytes from index {}", error_len, valid_up_to);
}

std::expected<void, Utf8Error> validate_utf8(std::string_view bytes) {
  const char* begin = bytes.data();
  const char* end = begin + bytes.size();
  const char* p = begin;
  while (true) {
    p = skip_ascii(p, end);
    if (p == end) return {};
    // Non-ASCII stretch: step sequence by sequence until ASCII resumes.
    while (p < end && static_cast<unsigned char>(*p) >= 0x80) {
      Step st = step_at(reinterpret_cast<const unsigned char*>(p), static_cast<std::size_t>(end - p));
      if (st.len == 0) return std::unexpected(Utf8Error{static_cast<std::size_t>(p - begin), st.error_len});
      p += st.len;
    }
  }
}

bool is_utf8(std::string_view bytes) { return validate_utf8(bytes).has_value(); }

std::string decode_lossy(std::string_view bytes) {
  const char* begin = bytes.data();
  const char* end = begin + bytes.size();
  const char* p = begin;
  const char* run = begin;  // start of the bytes not yet copied to `out`
  std::string out;
  while (true) {
    p = skip_ascii(p, end);
    if (p == end) break;
    Step st = step_at(reinterpret_cast<const unsigned char*>(p), static_cast<std::size_t>(end - p));
    if (st.len != 0) {
      p += st.len;
      continue;
    }
    if (run == begin) out.reserve(bytes.size() + 8);
    out.append(run, p);
    out.append("\xEF\xBF\xBD");
    // An incomplete sequence can only occur at the very end.
    p = st.error_len == 0 ? end : p + st.error_len;
    run = p;
  }
  if (run == begin) return std::string(bytes);
  out.append(run, end);
  return out;
}

Decoded decode_at(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return {U'\uFFFD', 0};
  Step st = step_at(reinterpret_cast<const unsigned char*>(s.data() + pos), s.size() - pos);
  if (st.len == 0) return {U'\uFFFD', st.error_len == 0 ? s.size() - pos : st.error_len};
  return {st.cp, st.len};
}

bool is_char_boundary(std::string_view s, std::size_t pos) {
  if (pos == 0 || pos == s.size()) return true;
  if (pos > s.size()) return false;
  return (static_cast<unsigned char>(s[pos]) & 0xC0) != 0x80;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
    return;
  }
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  char buf[4];
  std::size_t n;
  if (cp < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (cp >> 6));
    buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    buf[0] = static_cast<char>(0xE0 | (cp >> 12));
    buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    buf[0] = static_cast<char>(0xF0 | (cp >> 18));
    buf[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    buf[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 4;
  }
  out.append(buf, n);
}

}  // namespace text
