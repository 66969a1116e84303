/*
 * Decodes and encodes percent escapes one byte at a time. Only decoding looks at the result as
 * UTF-8, and it does so once, over the whole text.
 */
#include "text/percent.hpp"

#include "text/utf8.hpp"

namespace text {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool stands_plain(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '.': case '_': case '~':                                       // unreserved
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+':
    case ',': case ';': case '=':                                                 // sub-delimiters
    case '/': return true;
    default: return false;
  }
}

}  // namespace

std::string percent_decode(std::string_view s) {
  if (s.find('%') == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside the text, so "%4" at the end is copied as it is.
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_value(s[i + 1]);
      const int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // The loop's own step passes the third byte. Decoded bytes are not read again, so "%2541"
        // gives "%41".
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  // All or nothing: "%41%FF" comes back unchanged, its good escape included.
  if (!is_utf8(out)) return std::string(s);
  return out;
}

std::string percent_encode_path(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  // The unsigned type keeps c >> 4 within 0 to 15 for bytes from 0x80 on. A literal % is not plain
  // and becomes "%25".
  for (unsigned char c : path) {
    if (stands_plain(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace text
