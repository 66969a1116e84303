/*
 * Turns text into lowercased tokens that keep their byte offsets in the source. step checks a
 * multi-byte character before decoding it, and classify sorts code points into word, standalone
 * and non-word. push builds one token from a given byte range, while tokens collects what
 * for_each_token reports.
 */
#include "index/search/tokenize.hpp"

#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace vt::index::search::tokenize {

namespace detail {

Step step(std::string_view s, std::size_t pos) {
  // Structural check first, so that bytes that are not UTF-8 are stepped
  // over one at a time instead of being handed to the decoder.
  unsigned char b = static_cast<unsigned char>(s[pos]);
  std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  // ASCII bytes also get length 0, so a caller must handle them first, as push does. With E2 82 at
  // the end of `s`, the length is 3 but two bytes remain, so each becomes its own U+FFFD.
  if (len == 0 || b > 0xF4 || pos + len > s.size()) return {U'\uFFFD', 1};
  for (std::size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(s[pos + k]) & 0xC0) != 0x80) return {U'\uFFFD', 1};
  if (!text::is_utf8(s.substr(pos, len))) return {U'\uFFFD', 1};
  text::Decoded d = text::decode_at(s, pos);
  return {d.cp, d.len};
}

Class classify(char32_t c) {
  if (!text::is_alphanumeric(c)) return NonWord;
  if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
      (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2A6DF))
    return Standalone;
  return Word;
}

void append_lower(std::string& out, char32_t cp) { text::append_lower(out, cp); }

}  // namespace detail

void push(std::vector<Token>& out, std::string_view s, std::size_t start, std::size_t end) {
  if (start >= end || end > s.size()) return;
  std::string lowered;
  std::size_t chars = 0;
  std::size_t i = start;
  while (i < end) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      lowered.push_back(detail::ASCII.lower[b]);
      ++i;
    } else {
      detail::Step st = detail::step(s, i);
      detail::append_lower(lowered, st.cp);
      i += st.len;
    }
    // Exactly MAX_TOKEN_CHARS source characters still pass; one more drops the whole token,
    // leaving `out` untouched.
    if (++chars > MAX_TOKEN_CHARS) return;
  }
  out.push_back(Token{std::move(lowered), start, end});
}

std::vector<Token> tokens(std::string_view s) {
  std::vector<Token> out;
  std::string scratch;
  for_each_token(s, scratch, [&](std::string_view t, std::size_t start, std::size_t end) {
    out.push_back(Token{std::string(t), start, end});
  });
  return out;
}

}  // namespace vt::index::search::tokenize
