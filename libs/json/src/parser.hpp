// The strict JSON grammar, shared by every reader of this library.
//
// One pass over the text with an explicit stack (no recursion, so any depth
// cap is safe), reporting values to a handler as they complete. The handler
// decides what to build; the parser only guarantees that events come in
// document order and that the first fault stops everything.
#pragma once

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/json.hpp"
#include "text/utf8.hpp"

namespace json::detail {

// Line and column (1-based line; column counts bytes of the line consumed)
// after reading the first `consumed` bytes of `text`.
inline void position_after(std::string_view text, std::size_t consumed, std::size_t& line, std::size_t& column) {
  if (consumed > text.size()) consumed = text.size();
  line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < consumed; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  column = consumed - line_start;
}

// `at_byte`: the fault is the byte at offset `consumed` itself, so the column
// is that byte's own (a line feed is the last column of its line).
inline ParseError make_error(std::string_view text, std::size_t consumed, bool at_byte, std::string_view reason) {
  ParseError e;
  position_after(text, consumed, e.line, e.column);
  if (at_byte) ++e.column;
  e.reason = std::string(reason);
  e.message = e.reason + " at line " + std::to_string(e.line) + " column " + std::to_string(e.column);
  return e;
}

// Text to double in the C locale, whatever the process locale is.
inline double strtod_c(const char* begin, const char* end, bool& overflow) {
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  std::string buf(begin, end);
  errno = 0;
  double v = strtod_l(buf.c_str(), nullptr, c_locale);
  overflow = errno == ERANGE && std::isinf(v);
  return v;
}

struct Span {
  std::size_t begin;  // offset of the first byte
  std::size_t end;    // offset after the last byte
};

template <class Handler>
class Parser {
 public:
  // `huge_numbers_infinite`: a number too large for a double is reported as
  // a float infinity of its sign instead of failing.
  Parser(std::string_view text, std::size_t max_depth, Handler& h, bool huge_numbers_infinite = false)
      : s_(text), max_depth_(max_depth), h_(h), huge_numbers_infinite_(huge_numbers_infinite) {}

  // Returns false with `error` set when the text is not one JSON value.
  bool run(ParseError& error) {
    if (!parse()) {
      error = make_error(s_, err_consumed_, err_at_byte_, err_);
      return false;
    }
    return true;
  }

  // Reads the one string token that starts at `pos` (its opening quote).
  bool string_at(std::size_t pos, std::string& out, std::size_t& end, ParseError& error) {
    i_ = pos;
    bool ok;
    if (at_end())
      ok = fail_eof("EOF while parsing a value");
    else if (s_[i_] != '"')
      ok = fail_at(i_, "invalid type: expected a string");
    else
      ok = string(out);
    if (!ok) {
      error = make_error(s_, err_consumed_, err_at_byte_, err_);
      return false;
    }
    end = i_;
    return true;
  }

 private:
  enum class Frame : std::uint8_t { Array, Object };

  bool fail_at(std::size_t byte, const char* reason) {  // the fault is the byte at `byte`
    err_consumed_ = byte;
    err_at_byte_ = true;
    err_ = reason;
    return false;
  }
  bool fail_eof(const char* reason) {
    err_consumed_ = s_.size();
    err_ = reason;
    return false;
  }
  bool fail_after(std::size_t consumed, const char* reason) {
    err_consumed_ = consumed;
    err_ = reason;
    return false;
  }

  void skip_ws() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++i_;
    }
  }

  bool at_end() const { return i_ >= s_.size(); }

  bool parse() {
    skip_ws();
    goto value;

  value:
    if (at_end()) return fail_eof("EOF while parsing a value");
    switch (s_[i_]) {
      case '{':
        if (stack_.size() >= max_depth_) return fail_at(i_, "recursion limit exceeded");
        stack_.push_back(Frame::Object);
        h_.begin_object(i_);
        ++i_;
        skip_ws();
        if (at_end()) return fail_eof("EOF while parsing an object");
        if (s_[i_] == '}') {
          stack_.pop_back();
          h_.end_object(i_);
          ++i_;
          goto after_value;
        }
        goto key;
      case '[':
        if (stack_.size() >= max_depth_) return fail_at(i_, "recursion limit exceeded");
        stack_.push_back(Frame::Array);
        h_.begin_array(i_);
        ++i_;
        skip_ws();
        if (at_end()) return fail_eof("EOF while parsing a list");
        if (s_[i_] == ']') {
          stack_.pop_back();
          h_.end_array(i_);
          ++i_;
          goto after_value;
        }
        goto value;
      case '"': {
        std::size_t begin = i_;
        if (!string(buf_)) return false;
        h_.string(std::move(buf_), Span{begin, i_});
        buf_.clear();
        goto after_value;
      }
      case 't':
        if (!literal("true")) return false;
        h_.boolean(true, Span{i_ - 4, i_});
        goto after_value;
      case 'f':
        if (!literal("false")) return false;
        h_.boolean(false, Span{i_ - 5, i_});
        goto after_value;
      case 'n':
        if (!literal("null")) return false;
        h_.null(Span{i_ - 4, i_});
        goto after_value;
      default:
        if (s_[i_] == '-' || (s_[i_] >= '0' && s_[i_] <= '9')) {
          if (!number()) return false;
          goto after_value;
        }
        return fail_at(i_, "expected value");
    }

  after_value:
    skip_ws();
    if (stack_.empty()) {
      if (!at_end()) return fail_at(i_, "trailing characters");
      return true;
    }
    if (stack_.back() == Frame::Array) {
      if (at_end()) return fail_eof("EOF while parsing a list");
      char c = s_[i_];
      if (c == ',') {
        ++i_;
        skip_ws();
        if (!at_end() && s_[i_] == ']') return fail_at(i_, "trailing comma");
        goto value;
      }
      if (c == ']') {
        stack_.pop_back();
        h_.end_array(i_);
        ++i_;
        goto after_value;
      }
      return fail_at(i_, "expected `,` or `]`");
    }
    {
      if (at_end()) return fail_eof("EOF while parsing an object");
      char c = s_[i_];
      if (c == ',') {
        ++i_;
        skip_ws();
        if (!at_end() && s_[i_] == '}') return fail_at(i_, "trailing comma");
        goto key;
      }
      if (c == '}') {
        stack_.pop_back();
        h_.end_object(i_);
        ++i_;
        goto after_value;
      }
      return fail_at(i_, "expected `,` or `}`");
    }

  key:
    if (at_end()) return fail_eof("EOF while parsing an object");
    if (s_[i_] != '"') return fail_at(i_, "key must be a string");
    {
      std::size_t begin = i_;
      if (!string(buf_)) return false;
      h_.key(std::move(buf_), Span{begin, i_});
      buf_.clear();
    }
    skip_ws();
    if (at_end()) return fail_eof("EOF while parsing an object");
    if (s_[i_] != ':') return fail_at(i_, "expected `:`");
    ++i_;
    skip_ws();
    goto value;
  }

  bool literal(std::string_view word) {
    for (std::size_t k = 0; k < word.size(); ++k) {
      if (i_ + k >= s_.size()) return fail_eof("EOF while parsing a value");
      if (s_[i_ + k] != word[k]) return fail_at(i_ + k, "expected ident");
    }
    i_ += word.size();
    return true;
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  bool number() {
    std::size_t start = i_;
    bool negative = s_[i_] == '-';
    if (negative) ++i_;
    if (at_end()) return fail_eof("EOF while parsing a value");
    if (s_[i_] == '0') {
      ++i_;
      if (!at_end() && digit(s_[i_])) return fail_at(i_, "invalid number");
    } else if (digit(s_[i_])) {
      while (!at_end() && digit(s_[i_])) ++i_;
    } else {
      return fail_at(i_, "invalid number");
    }
    std::size_t int_end = i_;
    bool is_float = false;
    if (!at_end() && s_[i_] == '.') {
      ++i_;
      if (at_end()) return fail_eof("EOF while parsing a value");
      if (!digit(s_[i_])) return fail_at(i_, "invalid number");
      while (!at_end() && digit(s_[i_])) ++i_;
      is_float = true;
    }
    if (!at_end() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (!at_end() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (at_end()) return fail_eof("EOF while parsing a value");
      if (!digit(s_[i_])) return fail_at(i_, "invalid number");
      while (!at_end() && digit(s_[i_])) ++i_;
      is_float = true;
    }
    Span span{start, i_};
    if (!is_float) {
      std::uint64_t mag = 0;
      bool overflow = false;
      for (std::size_t k = start + (negative ? 1 : 0); k < int_end; ++k) {
        unsigned d = static_cast<unsigned>(s_[k] - '0');
        if (mag > (UINT64_MAX - d) / 10) {
          overflow = true;
          break;
        }
        mag = mag * 10 + d;
      }
      if (!overflow) {
        if (!negative) {
          h_.unsigned_number(mag, span);
          return true;
        }
        // "-0" keeps its sign as a float; other negatives are signed while they fit.
        if (mag != 0 && mag <= (std::uint64_t{1} << 63)) {
          h_.signed_number(mag == (std::uint64_t{1} << 63) ? INT64_MIN : -static_cast<std::int64_t>(mag), span);
          return true;
        }
      }
    }
    const char* b = s_.data() + start;
    const char* e = s_.data() + i_;
    double v = 0;
    auto r = std::from_chars(b, e, v);
    if (r.ec != std::errc() || r.ptr != e) {
      bool too_big = false;
      v = strtod_c(b, e, too_big);
      if (too_big && !huge_numbers_infinite_) return fail_after(i_, "number out of range");
    }
    h_.float_number(v, span);
    return true;
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool hex4(unsigned& out) {  // i_ at the first hex digit
    out = 0;
    for (int k = 0; k < 4; ++k) {
      if (at_end()) return fail_eof("EOF while parsing a string");
      int h = hex(s_[i_]);
      if (h < 0) return fail_at(i_, "invalid escape");
      out = out * 16 + static_cast<unsigned>(h);
      ++i_;
    }
    return true;
  }

  bool append_raw(std::string& out, std::size_t from, std::size_t to, bool non_ascii) {
    std::string_view raw = s_.substr(from, to - from);
    if (non_ascii) {
      auto ok = text::validate_utf8(raw);
      if (!ok) return fail_at(from + ok.error().valid_up_to, "invalid unicode code point");
    }
    out.append(raw);
    return true;
  }

#if !defined(__SSE2__)
  static constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  static constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

  std::uint64_t word_at(std::size_t at) const {
    std::uint64_t w;
    std::memcpy(&w, s_.data() + at, sizeof w);
    return w;
  }

  // Whether one of the word's bytes is a quote, a backslash or below 0x20.
  // A byte below n takes a borrow into its clear top bit when n is taken
  // from every byte at once, so the lowest such byte is never missed; a byte
  // equal to c is one that is zero after `^ c`.
  static bool plain_run_ends(std::uint64_t w) {
    const auto zero_byte = [](std::uint64_t x) { return ((x - kOnes) & ~x & kHighBits) != 0; };
    const bool control = ((w - kOnes * 0x20) & ~w & kHighBits) != 0;
    return control || zero_byte(w ^ (kOnes * '"')) || zero_byte(w ^ (kOnes * '\\'));
  }
#endif

  // i_ at the opening quote; on success i_ is past the closing quote.
  bool string(std::string& out) {
    ++i_;
    std::size_t seg = i_;
    bool non_ascii = false;
    while (true) {
#if defined(__SSE2__)
      // Sixteen bytes at a time, up to the first that ends the plain run.
      while (s_.size() - i_ >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s_.data() + i_));
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
        const __m128i stop = _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                                                _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
        const auto ends = static_cast<unsigned>(_mm_movemask_epi8(stop));
        const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
        if (ends != 0) {
          non_ascii |= (high & ((ends & (0u - ends)) - 1)) != 0;
          i_ += static_cast<std::size_t>(__builtin_ctz(ends));
          break;
        }
        non_ascii |= high != 0;
        i_ += 16;
      }
#else
      // Eight bytes at a time while none of them ends the plain run.
      while (s_.size() - i_ >= 8) {
        const std::uint64_t w = word_at(i_);
        if (plain_run_ends(w)) break;
        non_ascii |= (w & kHighBits) != 0;
        i_ += 8;
      }
#endif
      while (i_ < s_.size()) {
        unsigned char c = static_cast<unsigned char>(s_[i_]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        non_ascii |= c >= 0x80;
        ++i_;
      }
      if (at_end()) return fail_eof("EOF while parsing a string");
      char c = s_[i_];
      if (c == '"') {
        if (!append_raw(out, seg, i_, non_ascii)) return false;
        ++i_;
        return true;
      }
      if (c != '\\') return fail_at(i_, "control character (\\u0000-\\u001F) found while parsing a string");
      if (!append_raw(out, seg, i_, non_ascii)) return false;
      non_ascii = false;
      ++i_;
      if (at_end()) return fail_eof("EOF while parsing a string");
      switch (s_[i_]) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          ++i_;
          unsigned cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_after(i_, "lone trailing surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (at_end()) return fail_eof("EOF while parsing a string");
            if (s_[i_] != '\\') return fail_after(i_, "lone leading surrogate in hex escape");
            if (i_ + 1 >= s_.size()) return fail_eof("EOF while parsing a string");
            if (s_[i_ + 1] != 'u') return fail_after(i_, "lone leading surrogate in hex escape");
            i_ += 2;
            unsigned lo;
            if (!hex4(lo)) return false;
            if (lo < 0xDC00 || lo > 0xDFFF) return fail_after(i_, "lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          text::append_utf8(out, static_cast<char32_t>(cp));
          seg = i_;
          continue;
        }
        default:
          return fail_at(i_, "invalid escape");
      }
      ++i_;
      seg = i_;
    }
  }

  std::string_view s_;
  std::size_t max_depth_;
  Handler& h_;
  bool huge_numbers_infinite_;
  std::size_t i_ = 0;
  std::vector<Frame> stack_;
  std::string buf_;
  std::size_t err_consumed_ = 0;
  bool err_at_byte_ = false;
  const char* err_ = "";
};

}  // namespace json::detail
