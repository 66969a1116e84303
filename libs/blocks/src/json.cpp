/*
 * Checks JSON strictly, lays it out anew or compactly, and applies such a change inside a code
 * block of a note. No tree is built: Checker validates the bytes, and the formatter and minifier
 * then copy them, tracking little more than whether they are inside a string. Both run check_json
 * first, and their loops rely on it. rewrite ties this together: it locates the JSON with
 * json_span, transforms it, adapts the line endings and splices it into the note.
 */
#include "blocks/json.hpp"

#include <cmath>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "blocks/ops.hpp"
#include "blocks/parse.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace blocks::json {

namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The length of the well-formed UTF-8 character at `pos`, or 0.
std::size_t utf8_length(std::string_view s, std::size_t pos) {
  // Reads past the end give 0, which fails every range test below, so a truncated character yields
  // 0.
  const auto at = [&](std::size_t i) { return pos + i < s.size() ? static_cast<unsigned char>(s[pos + i]) : 0u; };
  const unsigned b = at(0);
  unsigned lo = 0x80, hi = 0xBF;
  std::size_t len = 0;
  if (b >= 0xC2 && b <= 0xDF) len = 2;
  else if (b >= 0xE0 && b <= 0xEF) len = 3;
  else if (b >= 0xF0 && b <= 0xF4) len = 4;
  else return 0;
  // The second byte has tighter bounds after four lead bytes: E0 and F0 exclude overlong forms, ED
  // excludes surrogates, and F4 excludes values above U+10FFFF.
  if (b == 0xE0) lo = 0xA0;
  else if (b == 0xED) hi = 0x9F;
  else if (b == 0xF0) lo = 0x90;
  else if (b == 0xF4) hi = 0x8F;
  if (at(1) < lo || at(1) > hi) return 0;
  for (std::size_t i = 2; i < len; ++i) {
    if (at(i) < 0x80 || at(i) > 0xBF) return 0;
  }
  return len;
}

// The 1-based line and character column of byte `pos`.
Error fault(std::string_view text, std::size_t pos, std::string_view message) {
  pos = std::min(pos, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < pos; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::size_t column = 1;
  for (std::size_t i = line_start; i < pos; ++i) {
    // Continuation bytes are not counted. In `{"é" 1}` the `1` has six characters up to and
    // including it but seven bytes, so the column is 6.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  }
  return Error::invalid_json(std::string(message), line, column);
}

// A strict reader that only checks: one value, an explicit stack of open
// brackets, no tree.
class Checker {
 public:
  explicit Checker(std::string_view text) : s_(text) {}

  // Alternates between reading a value and handling what follows it. For `[1,{}]`, value() pushes
  // `[` and reads 1, the comma leads back to value(), which takes `{}` whole, and `]` pops the
  // stack; success then needs the end of the text.
  std::expected<void, Error> run() {
    if (s_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
    else if (!s_.empty() && static_cast<unsigned char>(s_[0]) == 0xEF) return fail("invalid byte-order mark");
    while (true) {
      if (auto v = value(); !v) return v;
      // After a value: close containers, or go on after a comma.
      while (true) {
        skip_ws();
        if (stack_.empty()) {
          if (pos_ != s_.size()) return fail("unexpected text after the value");
          return {};
        }
        if (pos_ >= s_.size()) return fail(stack_.back() == '{' ? "expected `,` or `}`" : "expected `,` or `]`");
        const char c = s_[pos_];
        const char closer = stack_.back() == '{' ? '}' : ']';
        if (c == closer) {
          stack_.pop_back();
          ++pos_;
          continue;
        }
        if (c != ',') return fail(closer == '}' ? "expected `,` or `}`" : "expected `,` or `]`");
        ++pos_;
        // After a comma an object must have another key and an array another value, so a trailing
        // comma fails in member_key() or value().
        if (stack_.back() == '{') {
          if (auto k = member_key(); !k) return k;
        }
        break;
      }
    }
  }

 private:
  // The error is placed at pos_, so a caller has to leave pos_ on the byte to be reported.
  std::unexpected<Error> fail(std::string_view message) const { return std::unexpected(fault(s_, pos_, message)); }

  void skip_ws() {
    while (pos_ < s_.size() && is_ws(s_[pos_])) ++pos_;
  }

  // A key, its colon and the white space before the value.
  std::expected<void, Error> member_key() {
    skip_ws();
    if (pos_ >= s_.size() || s_[pos_] != '"') return fail("expected a string key");
    if (auto k = string(); !k) return k;
    skip_ws();
    if (pos_ >= s_.size() || s_[pos_] != ':') return fail("expected `:`");
    ++pos_;
    return {};
  }

  // One value; an opened container leaves its bracket on the stack.
  std::expected<void, Error> value() {
    // Loops instead of recursing, so deep nesting grows stack_ and not the call stack.
    while (true) {
      skip_ws();
      if (pos_ >= s_.size()) return fail("unexpected end of input, expected a value");
      const char c = s_[pos_];
      if (c == '{' || c == '[') {
        ++pos_;
        skip_ws();
        const char closer = c == '{' ? '}' : ']';
        // An empty container is complete here and never reaches the stack; run() would otherwise
        // expect an element first.
        if (pos_ < s_.size() && s_[pos_] == closer) {
          ++pos_;
          return {};
        }
        stack_.push_back(c);
        if (c == '{') {
          if (auto k = member_key(); !k) return k;
        }
        continue;
      }
      if (c == '"') return string();
      if (c == '-' || is_digit(c)) return number();
      if (c == 't') return literal("true");
      if (c == 'f') return literal("false");
      if (c == 'n') return literal("null");
      return fail("expected a value");
    }
  }

  std::expected<void, Error> literal(std::string_view word) {
    // What follows the word is not looked at here: in `truex`, run() rejects the `x`.
    if (s_.substr(pos_, word.size()) != word) return fail("invalid literal");
    pos_ += word.size();
    return {};
  }

  std::expected<void, Error> number() {
    const std::size_t start = pos_;
    bool wide = false;  // a form read as a double: fraction, exponent or many digits
    if (s_[pos_] == '-') ++pos_;
    if (pos_ >= s_.size() || !is_digit(s_[pos_])) return fail("invalid number");
    // A leading zero stands alone. With `01` the number ends after the 0, and run() fails on the
    // 1.
    if (s_[pos_] == '0') {
      ++pos_;
    } else {
      while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_;
    }
    if (pos_ < s_.size() && s_[pos_] == '.') {
      wide = true;
      ++pos_;
      if (pos_ >= s_.size() || !is_digit(s_[pos_])) return fail("invalid number");
      while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      wide = true;
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (pos_ >= s_.size() || !is_digit(s_[pos_])) return fail("invalid number");
      while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_;
    }
    // A plain integer of up to 18 characters cannot overflow a double, so the conversion is
    // skipped. For the rest, strtod needs a terminated copy; `1e400` becomes infinity and is
    // refused.
    if (wide || pos_ - start > 18) {
      const std::string token(s_.substr(start, pos_ - start));
      if (!std::isfinite(std::strtod(token.c_str(), nullptr))) {
        // Point the error at the first character of the number, not behind it.
        pos_ = start;
        return fail("number out of range");
      }
    }
    return {};
  }

  std::expected<void, Error> string() {
    // The caller has already seen the quote at pos_.
    ++pos_;  // the opening quote
    while (true) {
      // Plain ASCII runs first.
      while (pos_ < s_.size()) {
        const unsigned char b = static_cast<unsigned char>(s_[pos_]);
        if (b < 0x20 || b == '"' || b == '\\' || b >= 0x80) break;
        ++pos_;
      }
      if (pos_ >= s_.size()) return fail("unterminated string");
      const unsigned char b = static_cast<unsigned char>(s_[pos_]);
      if (b == '"') {
        ++pos_;
        return {};
      }
      if (b < 0x20) return fail("control character in a string");
      if (b == '\\') {
        if (auto e = escape(); !e) return e;
        continue;
      }
      const std::size_t len = utf8_length(s_, pos_);
      if (len == 0) return fail("invalid UTF-8 in a string");
      pos_ += len;
    }
  }

  // Four hex digits after `\u`, or -1.
  long hex4(std::size_t at) const {
    if (at + 4 > s_.size()) return -1;
    long v = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const int h = hex_value(s_[at + i]);
      if (h < 0) return -1;
      v = v * 16 + h;
    }
    return v;
  }

  std::expected<void, Error> escape() {
    ++pos_;  // the backslash
    if (pos_ >= s_.size()) return fail("unterminated string");
    const char c = s_[pos_];
    switch (c) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': ++pos_; return {};
      case 'u': break;
      default: return fail("invalid escape");
    }
    const long first = hex4(pos_ + 1);
    if (first < 0) return fail("invalid \\u escape");
    // pos_ is on the `u`, so 5 passes it and the four digits.
    pos_ += 5;
    if (first >= 0xDC00 && first <= 0xDFFF) return fail("a low surrogate must follow a high one");
    if (first >= 0xD800 && first <= 0xDBFF) {
      if (s_.substr(pos_, 2) != "\\u") return fail("a high surrogate must be followed by a low one");
      const long second = hex4(pos_ + 2);
      // The lower bound also catches the -1 that hex4 returns for bad digits.
      if (second < 0xDC00 || second > 0xDFFF) return fail("a high surrogate must be followed by a low one");
      pos_ += 6;
    }
    return {};
  }

  std::string_view s_;
  // The next unread byte.
  std::size_t pos_ = 0;
  // The opening brackets still unclosed, innermost last.
  std::vector<char> stack_;
};

}  // namespace

std::expected<void, Error> check_json(std::string_view text) {
  if (text.size() > kMaxJsonBytes) {
    return std::unexpected(Error::invalid_json(fmt::format("larger than {} bytes", kMaxJsonBytes), 1, 1));
  }
  return Checker(text).run();
}

void newline(std::string& out, std::size_t depth) {
  out.push_back('\n');
  out.append(2 * depth, ' ');
}

// Drops the white space between tokens and writes its own, two spaces per level: `{"a":[1]}` puts
// `"a": [` at depth 1, `1` at depth 2, and each closing bracket on its own line one level further
// out.
std::expected<std::string, Error> format_json(std::string_view text) {
  if (auto ok = check_json(text); !ok) return std::unexpected(ok.error());
  // Indentation grows with the square of the depth: a deeply nested text of
  // 1 MiB would otherwise ask for hundreds of gigabytes.
  const auto too_deep = [] {
    return std::unexpected(Error::refused(fmt::format("the formatted JSON would be over {} bytes", kMaxFormattedBytes)));
  };
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      out.push_back(c);
      // This test must come first: the quote in `\"` then does not end the string, while the one
      // after `\\` does.
      if (escaped) escaped = false;
      else if (c == '"') in_string = false;
      else if (c == '\\') escaped = true;
      continue;
    }
    switch (c) {
      case '"':
        out.push_back(c);
        in_string = true;
        break;
      case ',':
        out.push_back(c);
        // Test the size before writing the indentation, so that the large append never starts.
        if (out.size() + 2 * depth >= kMaxFormattedBytes) return too_deep();
        newline(out, depth);
        break;
      case ':': out.append(": "); break;
      case '{':
      case '[': {
        out.push_back(c);
        std::size_t next = i + 1;
        while (next < text.size() && is_ws(text[next])) ++next;
        const char closer = c == '{' ? '}' : ']';
        // Looking past white space lets `{  }` come out as `{}`; the closer is consumed here, so
        // the depth stays unchanged.
        if (next < text.size() && text[next] == closer) {
          out.push_back(closer);
          i = next;
        } else {
          ++depth;
          if (out.size() + 2 * depth >= kMaxFormattedBytes) return too_deep();
          newline(out, depth);
          // The loop's own increment then lands on the first byte that is not white space.
          i = next - 1;
        }
        break;
      }
      case '}':
      case ']':
        if (depth > 0) --depth;
        if (out.size() + 2 * depth >= kMaxFormattedBytes) return too_deep();
        newline(out, depth);
        out.push_back(c);
        break;
      default:
        if (!is_ws(c)) out.push_back(c);
    }
  }
  return out;
}

// Removing white space cannot join two tokens, because the check has made sure that a comma, colon
// or bracket separates them. The output is never longer than the input, so no size limit is
// needed.
std::expected<std::string, Error> minify_json(std::string_view text) {
  if (auto ok = check_json(text); !ok) return std::unexpected(ok.error());
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      out.push_back(c);
      if (escaped) escaped = false;
      else if (c == '"') in_string = false;
      else if (c == '\\') escaped = true;
    } else if (c == '"') {
      out.push_back(c);
      in_string = true;
    } else if (!is_ws(c)) {
      out.push_back(c);
    }
  }
  return out;
}

// Returns the range in the untrimmed text. For two spaces followed by `{}` in single backticks,
// trimming gives start 2 and the backtick makes it 3, so the range is 3 to 5. A lone number or
// string is not accepted.
std::optional<Range> json_span(std::string_view text) {
  const std::string_view front_trimmed = text::trim_start(text);
  std::string_view candidate = text::trim_end(front_trimmed);
  std::size_t start = text.size() - front_trimmed.size();
  if (candidate.empty()) return std::nullopt;
  if (candidate.size() >= 2 && candidate.front() == '`' && candidate.back() == '`') {
    if (candidate.size() == 2) return std::nullopt;
    const std::string_view inner = candidate.substr(1, candidate.size() - 2);
    // A further backtick inside means that the outer two need not be one pair.
    if (inner.find('`') != std::string_view::npos) return std::nullopt;
    candidate = inner;
    start += 1;
  }
  const bool bracketed = candidate.size() >= 2 && ((candidate.front() == '{' && candidate.back() == '}') ||
                                                   (candidate.front() == '[' && candidate.back() == ']'));
  // The cheap look at the brackets spares most other texts the full check.
  if (!bracketed || !check_json(candidate)) return std::nullopt;
  return Range{start, start + candidate.size()};
}

// A single CRLF in the reference turns every LF of the text into CRLF.
std::string match_line_endings(std::string_view reference, std::string text) {
  if (reference.find("\r\n") == std::string_view::npos) return text;
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Skip the CR of an existing CRLF; the next step writes it again, so it is not doubled.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n') out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

// Replaces only the JSON within the block; white space or backticks around it stay. Each failure
// returns before the splice, and errors from the transform are passed on.
std::expected<Edited, Error> rewrite(std::string_view note, std::size_t index, Transform transform) {
  const auto all = parse::parse_blocks(note);
  if (index >= all.size()) return std::unexpected(Error::no_block(index));
  const Block& b = all[index];
  if (!std::holds_alternative<kind::CodeFence>(b.kind)) return std::unexpected(Error::refused("only code blocks hold JSON"));
  const Range r = b.text_range;
  if (!text::is_char_boundary(note, r.start) || !text::is_char_boundary(note, r.end)) {
    return std::unexpected(Error::not_char_boundary(r.start, r.end));
  }
  const std::string_view body = note.substr(r.start, r.end - r.start);
  const auto span = json_span(body);
  if (!span) {
    // json_span gives no reason for failing, so the check runs again to obtain one. Its line and
    // column count from the start of the trimmed body. If it succeeds, the body is a lone value
    // such as `42`.
    if (auto ok = check_json(text::trim(body)); !ok) return std::unexpected(ok.error());
    return std::unexpected(Error::refused("the code block holds no JSON object or array"));
  }
  auto transformed = transform(body.substr(span->start, span->end - span->start));
  if (!transformed) return std::unexpected(transformed.error());
  // The whole note serves as the reference, since JSON on one line has no line ending to go by.
  std::string written = match_line_endings(note, std::move(*transformed));
  // The span counts from the start of the body, so r.start is added to get offsets in the note.
  const std::size_t start = r.start + span->start;
  return splice(note, start, r.start + span->end, std::move(written), start);
}

}  // namespace blocks::json
