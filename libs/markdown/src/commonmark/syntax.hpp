// Lexical pieces shared by the block and inline phases: character classes,
// entities, escapes, link labels, destinations and titles, and raw HTML.
// Every scanner here is iterative and looks at most at the bytes it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/ascii.hpp"

namespace markdown::cm {

inline bool is_space_tab(char c) { return c == ' ' || c == '\t'; }
inline bool is_line_end(char c) { return c == '\n' || c == '\r'; }
inline bool is_ascii_alpha(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_alnum(char c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
inline bool is_ascii_punct(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}
using text::ascii_lower;

// One character at `pos` of possibly invalid UTF-8: a bad byte counts as one
// character U+FFFD, so stepping always moves forward.
struct Char {
  char32_t cp;
  std::size_t len;
};
Char char_at(std::string_view s, std::size_t pos);
// The character that ends just before `pos` (U+000A at the start of text,
// which reads as white space for the flanking rules).
char32_t char_before(std::string_view s, std::size_t pos);

// Unicode whitespace and punctuation as the emphasis rules mean them.
bool is_unicode_whitespace(char32_t c);
bool is_unicode_punctuation(char32_t c);

// The UTF-8 text of an entity name (without `&` and `;`), or empty.
std::string_view lookup_entity(std::string_view name);

// A numeric character reference at s[pos] == '&': `&#` and 1-7 decimal
// digits, or `&#x` / `&#X` and 1-6 hexadecimal digits, then `;`. `length` is
// 0 when there is none; a code point that cannot be a character reads as
// U+FFFD.
struct NumericReference {
  std::size_t length = 0;
  char32_t value = 0;
};
NumericReference scan_numeric_reference(std::string_view s, std::size_t pos);

// Reads an entity or numeric character reference at s[pos] == '&'. Returns
// the bytes consumed (0 when none) and appends the decoded text.
std::size_t decode_entity(std::string_view s, std::size_t pos, std::string& out);

// Appends `s` with backslash escapes and entity references resolved.
void append_unescaped(std::string& out, std::string_view s);

// The matching form of a reference label: case-folded, inner white space
// collapsed to one space, trimmed.
std::string normalize_label(std::string_view label);

// `[label]` at s[pos] == '['; returns the offset just after `]`. The label
// has at most 999 characters, no unescaped brackets and some non-blank text.
std::optional<std::size_t> scan_link_label(std::string_view s, std::size_t pos);

// A link destination starting at pos: returns the end and the raw text
// (without angle brackets).
struct DestScan {
  std::size_t end;
  std::string_view raw;
};
std::optional<DestScan> scan_link_dest(std::string_view s, std::size_t pos);

// A link title starting at pos (a quote or an opening parenthesis); returns
// the offset after its closing delimiter.
std::optional<std::size_t> scan_link_title(std::string_view s, std::size_t pos);

// Skips spaces and tabs and at most one line ending.
std::size_t skip_spaces_one_newline(std::string_view s, std::size_t pos);

// Raw inline HTML at s[pos] == '<'; returns the end. `cache` remembers
// which terminators are known to be absent so repeated attempts stay linear.
struct HtmlCache {
  std::size_t no_comment_end_after = SIZE_MAX;
  std::size_t no_pi_end_after = SIZE_MAX;
  std::size_t no_cdata_end_after = SIZE_MAX;
  std::size_t no_decl_end_after = SIZE_MAX;
};
std::optional<std::size_t> scan_inline_html(std::string_view s, std::size_t pos, HtmlCache& cache);

// An autolink at s[pos] == '<': the end and whether it is an e-mail address.
struct AutolinkScan {
  std::size_t end;
  bool email;
};
std::optional<AutolinkScan> scan_autolink(std::string_view s, std::size_t pos);

// HTML block start condition (1 to 7) of a line's content, or 0.
int html_block_start(std::string_view line, bool in_paragraph);
// Whether a line ends an HTML block of kind 1 to 5.
bool html_block_ends(std::string_view line, int kind);

}  // namespace markdown::cm
