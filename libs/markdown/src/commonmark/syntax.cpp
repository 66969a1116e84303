/*
 * Scans the small lexical pieces of Markdown: characters, entity references, link labels,
 * destinations and titles, autolinks and HTML. Most scanners take a text and the byte offset of
 * the opening character, and give back the offset just past the construct or an empty result, so a
 * caller can fall back to literal text. Destinations come back as raw slices of the source;
 * append_unescaped resolves backslashes and references separately, through decode_entity. The open
 * tag scanner serves both inline HTML and the last kind of HTML block. The functions keep no state
 * between calls except the HtmlCache that the caller passes in.
 */
#include "commonmark/syntax.hpp"

#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace markdown::cm {
namespace {
#include "entities.inc"

// Compares without regard to ASCII case, folding only `s`, so `lower` must already be lower case.
// `pos` must not exceed s.size(): the subtraction is unsigned and would wrap to a huge length.
bool ieq_prefix(std::string_view s, std::size_t pos, std::string_view lower) {
  if (s.size() - pos < lower.size()) return false;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    if (ascii_lower(s[pos + i]) != lower[i]) return false;
  }
  return true;
}

bool icontains(std::string_view s, std::string_view lower) {
  if (lower.size() > s.size()) return false;
  for (std::size_t i = 0; i + lower.size() <= s.size(); ++i) {
    if (ieq_prefix(s, i, lower)) return true;
  }
  return false;
}

bool is_ws_html(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
}  // namespace

// Decodes the character at `pos`, which must be inside `s`. The lead byte gives the expected
// length, and the whole sequence is then validated before decoding.
Char char_at(std::string_view s, std::size_t pos) {
  const auto b = static_cast<unsigned char>(s[pos]);
  if (b < 0x80) return {b, 1};
  std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (len == 0 || len > 4 || pos + len > s.size() || !text::is_char_boundary(s, pos + len) ||
      !text::is_utf8(s.substr(pos, len))) {
    // A malformed sequence counts as one byte, so a caller stepping by `len` still moves forward
    // and can pick up again at the next valid character.
    return {0xFFFD, 1};
  }
  return {text::decode_at(s.substr(pos, len), 0).cp, len};
}

// Start of text reads as a line feed, so callers need no special case there. Otherwise it steps
// back over continuation bytes, at most to pos - 4, and decodes forward from that point.
char32_t char_before(std::string_view s, std::size_t pos) {
  if (pos == 0) return U'\n';
  std::size_t start = pos - 1;
  const std::size_t floor = pos >= 4 ? pos - 4 : 0;
  while (start > floor && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  const Char c = char_at(s, start);
  // The decoded character must end exactly at `pos`. For "a" followed by a stray 0x80 and pos 2,
  // the walk lands on "a", which ends at 1, so the result is U+FFFD and not "a".
  return start + c.len == pos ? c.cp : char32_t{0xFFFD};
}

bool is_unicode_whitespace(char32_t c) {
  if (c < 0x80) return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
  return text::general_category(c) == "Zs";
}

bool is_unicode_punctuation(char32_t c) {
  if (c < 0x80) return is_ascii_punct(static_cast<char>(c));
  const std::string_view gc = text::general_category(c);
  return !gc.empty() && (gc[0] == 'P' || gc[0] == 'S');
}

std::string_view lookup_entity(std::string_view name) {
  const auto* first = std::begin(kEntities);
  const auto* last = std::end(kEntities);
  // Binary search, so kEntities has to stay sorted by name in byte order; a row out of place could
  // make names unfindable. An empty result means the name is unknown.
  const auto* it = std::lower_bound(first, last, name, [](const EntityRow& row, std::string_view n) {
    return std::string_view(row.name) < n;
  });
  if (it != last && std::string_view(it->name) == name) return it->utf8;
  return {};
}

// `pos` is at the ampersand. The result holds the length of the whole reference, semicolon
// included, and a length of 0 means no match: "&#35;" gives length 5 and value 35.
NumericReference scan_numeric_reference(std::string_view s, std::size_t pos) {
  std::size_t i = pos + 1;
  if (i >= s.size() || s[i] != '#') return {};
  ++i;
  const bool hex = i < s.size() && (s[i] == 'x' || s[i] == 'X');
  if (hex) ++i;
  const std::size_t digits_start = i;
  std::uint32_t value = 0;
  const std::size_t max_digits = hex ? 6 : 7;
  // Reads one digit beyond the limit so that an overlong number is seen and refused below instead
  // of being cut short. Even then the value fits 32 bits: 8 decimal digits reach 99999999 and 7
  // hex digits 0xFFFFFFF.
  while (i < s.size() && i - digits_start < max_digits + 1) {
    const char c = s[i];
    int d = -1;
    if (is_ascii_digit(c)) d = c - '0';
    else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') d = (c | 0x20) - 'a' + 10;
    if (d < 0) break;
    value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
    ++i;
  }
  const std::size_t n = i - digits_start;
  if (n == 0 || n > max_digits || i >= s.size() || s[i] != ';') return {};
  // Zero, surrogates and values past the Unicode range still count as a reference, but yield the
  // replacement character.
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) value = 0xFFFD;
  return {i + 1 - pos, static_cast<char32_t>(value)};
}

// Appends the decoded text and returns the bytes consumed from the ampersand on. On 0 nothing has
// been appended, so the caller can emit the ampersand itself.
std::size_t decode_entity(std::string_view s, std::size_t pos, std::string& out) {
  std::size_t i = pos + 1;
  if (i < s.size() && s[i] == '#') {
    const NumericReference ref = scan_numeric_reference(s, pos);
    if (ref.length != 0) text::append_utf8(out, ref.value);
    return ref.length;
  }
  const std::size_t name_start = i;
  while (i < s.size() && i - name_start <= 32 && is_ascii_alnum(s[i])) ++i;
  if (i == name_start || i >= s.size() || s[i] != ';') return 0;
  const std::string_view value = lookup_entity(s.substr(name_start, i - name_start));
  if (value.empty()) return 0;
  out.append(value);
  return i + 1 - pos;
}

// Resolves escapes and references in a single pass; decoded output is not scanned again, so
// "&amp;lt;" becomes "&lt;" and stays that way.
void append_unescaped(std::string& out, std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\\' && i + 1 < s.size() && is_ascii_punct(s[i + 1])) {
      out.push_back(s[i + 1]);
      i += 2;
    } else if (c == '&') {
      const std::size_t n = decode_entity(s, i, out);
      if (n == 0) {
        out.push_back('&');
        ++i;
      } else {
        i += n;
      }
    } else {
      // The search starts at i + 1 because s[i] may be a backslash that escapes nothing. It is
      // then copied as is, and the loop is sure to advance.
      const std::size_t next = std::min(s.find_first_of("\\&", i + 1), s.size());
      out.append(s.substr(i, next - i));
      i = next;
    }
  }
}

// Two labels match when their normalized forms are equal: white space runs become one space, the
// ends are trimmed and case is folded. "  Foo \n BAR " becomes "foo bar".
std::string normalize_label(std::string_view label) {
  std::string collapsed;
  collapsed.reserve(label.size());
  bool ascii = true;
  bool pending_space = false;
  for (const char c : label) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      // The space is only noted here and written before the next visible character, so trailing
      // white space never reaches the result; the empty check drops leading white space.
      pending_space = !collapsed.empty();
      continue;
    }
    if (pending_space) collapsed.push_back(' ');
    pending_space = false;
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    collapsed.push_back(c);
  }
  if (ascii) {
    for (char& c : collapsed) c = ascii_lower(c);
    return collapsed;
  }
  // Lowercasing is not enough outside ASCII: full case folding can change the length, as when a
  // sharp s becomes "ss".
  std::string folded;
  icu::UnicodeString::fromUTF8(collapsed).foldCase().toUTF8String(folded);
  return folded;
}

// `pos` is at the opening bracket; the result is the offset after the closing one. A label that is
// blank or holds an unescaped opening bracket fails. The limit of 999 counts bytes, an escape as
// two.
std::optional<std::size_t> scan_link_label(std::string_view s, std::size_t pos) {
  std::size_t i = pos + 1;
  bool blank = true;
  std::size_t chars = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == ']') return blank ? std::nullopt : std::optional<std::size_t>(i + 1);
    if (c == '[') return std::nullopt;
    if (c == '\\' && i + 1 < s.size() && is_ascii_punct(s[i + 1])) {
      blank = false;
      i += 2;
      chars += 2;
    } else {
      if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r')) blank = false;
      ++i;
      ++chars;
    }
    if (chars > 999) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<DestScan> scan_link_dest(std::string_view s, std::size_t pos) {
  constexpr std::size_t kMaxDestParens = 32;
  // The angle form may hold spaces and may be empty, so "<>" succeeds with an empty slice, but it
  // cannot cross a line ending.
  if (pos < s.size() && s[pos] == '<') {
    std::size_t i = pos + 1;
    while (i < s.size()) {
      const char c = s[i];
      if (c == '>') return DestScan{i + 1, s.substr(pos + 1, i - pos - 1)};
      if (c == '<' || c == '\n' || c == '\r') return std::nullopt;
      if (c == '\\' && i + 1 < s.size() && is_ascii_punct(s[i + 1])) i += 2;
      else ++i;
    }
    return std::nullopt;
  }
  std::size_t i = pos;
  std::size_t depth = 0;
  while (i < s.size()) {
    // Unsigned, so that bytes of multibyte characters do not compare as negative and end the
    // destination at the control character test.
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '\\' && i + 1 < s.size() && is_ascii_punct(s[i + 1])) {
      i += 2;
      continue;
    }
    if (c <= 0x20 || c == 0x7F) break;
    if (c == '(') {
      // Deeper nesting reads as no destination, which keeps repeated
      // attempts over one long paragraph linear.
      if (++depth > kMaxDestParens) return std::nullopt;
    } else if (c == ')') {
      // An unmatched closing parenthesis belongs to the surrounding link. In "/a(b)c)" depth goes
      // to 1 and back to 0, and the last parenthesis ends the destination at "/a(b)c".
      if (depth == 0) break;
      --depth;
    }
    ++i;
  }
  if (i == pos || depth != 0) return std::nullopt;
  return DestScan{i, s.substr(pos, i - pos)};
}

// Returns the offset after the closing delimiter; the quotes or parentheses are part of the
// scanned range. Line endings may occur inside, and a parenthesized title may not contain another
// unescaped opening parenthesis.
std::optional<std::size_t> scan_link_title(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return std::nullopt;
  const char open = s[pos];
  const char close = open == '(' ? ')' : open;
  if (open != '"' && open != '\'' && open != '(') return std::nullopt;
  std::size_t i = pos + 1;
  while (i < s.size()) {
    const char c = s[i];
    if (c == close) return i + 1;
    if (open == '(' && c == '(') return std::nullopt;
    if (c == '\\' && i + 1 < s.size() && is_ascii_punct(s[i + 1])) i += 2;
    else ++i;
  }
  return std::nullopt;
}

// Stops at a second line ending, so a caller can tell a blank line: for " \n  \n" from 0 the
// result is 4, the second line feed.
std::size_t skip_spaces_one_newline(std::string_view s, std::size_t pos) {
  while (pos < s.size() && is_space_tab(s[pos])) ++pos;
  if (pos < s.size() && (s[pos] == '\n' || s[pos] == '\r')) {
    if (s[pos] == '\r' && pos + 1 < s.size() && s[pos + 1] == '\n') ++pos;
    ++pos;
    while (pos < s.size() && is_space_tab(s[pos])) ++pos;
  }
  return pos;
}

namespace {

// Tag name at pos: an ASCII letter then letters, digits and hyphens.
std::size_t scan_tag_name(std::string_view s, std::size_t pos) {
  // Returning `pos` unchanged is the failure signal; callers compare the result with where they
  // started.
  if (pos >= s.size() || !is_ascii_alpha(s[pos])) return pos;
  ++pos;
  while (pos < s.size() && (is_ascii_alnum(s[pos]) || s[pos] == '-')) ++pos;
  return pos;
}

// White space that may include one line ending.
std::size_t skip_html_ws(std::string_view s, std::size_t pos) {
  while (pos < s.size() && is_ws_html(s[pos])) ++pos;
  return pos;
}

// Each pass of the loop takes one attribute, or ends the tag at ">" or "/>".
std::optional<std::size_t> scan_open_tag(std::string_view s, std::size_t pos) {
  std::size_t i = scan_tag_name(s, pos + 1);
  if (i == pos + 1) return std::nullopt;
  while (true) {
    const std::size_t ws_end = skip_html_ws(s, i);
    if (ws_end >= s.size()) return std::nullopt;
    if (s[ws_end] == '>') return ws_end + 1;
    if (s[ws_end] == '/') {
      if (ws_end + 1 < s.size() && s[ws_end + 1] == '>') return ws_end + 2;
      return std::nullopt;
    }
    if (ws_end == i) return std::nullopt;  // attributes need white space before them
    const char c = s[ws_end];
    if (!(is_ascii_alpha(c) || c == '_' || c == ':')) return std::nullopt;
    i = ws_end + 1;
    while (i < s.size() && (is_ascii_alnum(s[i]) || s[i] == '_' || s[i] == '.' || s[i] == ':' || s[i] == '-')) ++i;
    // Optional value.
    const std::size_t before_eq = skip_html_ws(s, i);
    // Without an equals sign `i` stays before the white space just skipped, so the next pass finds
    // the separator it demands and "<a b c>" is accepted.
    if (before_eq < s.size() && s[before_eq] == '=') {
      std::size_t v = skip_html_ws(s, before_eq + 1);
      if (v >= s.size()) return std::nullopt;
      const char q = s[v];
      if (q == '"' || q == '\'') {
        const std::size_t close = s.find(q, v + 1);
        if (close == std::string_view::npos) return std::nullopt;
        i = close + 1;
      } else {
        const std::size_t start = v;
        while (v < s.size()) {
          const char u = s[v];
          if (is_ws_html(u) || u == '"' || u == '\'' || u == '=' || u == '<' || u == '>' || u == '`') break;
          ++v;
        }
        if (v == start) return std::nullopt;
        i = v;
      }
    }
  }
}

}  // namespace

// `pos` is at "<", and the character after it selects the form. The cache remembers where a search
// for a terminator failed: any later opener of that form must fail too, so many unclosed openers
// do not each rescan the rest. The entries hold for one text only and must be reset when `s`
// changes.
std::optional<std::size_t> scan_inline_html(std::string_view s, std::size_t pos, HtmlCache& cache) {
  const std::size_t n = s.size();
  if (pos + 1 >= n) return std::nullopt;
  const char c = s[pos + 1];
  if (is_ascii_alpha(c)) return scan_open_tag(s, pos);
  if (c == '/') {
    std::size_t i = scan_tag_name(s, pos + 2);
    if (i == pos + 2) return std::nullopt;
    i = skip_html_ws(s, i);
    if (i < n && s[i] == '>') return i + 1;
    return std::nullopt;
  }
  if (c == '?') {
    if (cache.no_pi_end_after <= pos) return std::nullopt;
    const std::size_t e = s.find("?>", pos + 2);
    if (e == std::string_view::npos) {
      cache.no_pi_end_after = pos;
      return std::nullopt;
    }
    return e + 2;
  }
  if (c != '!') return std::nullopt;
  if (s.substr(pos, 4) == "<!--") {
    // These two short comments share dashes between opener and closer, so the search from pos + 4
    // would miss their end. They also have to match before the cache can refuse them.
    if (s.substr(pos, 5) == "<!-->") return pos + 5;
    if (s.substr(pos, 6) == "<!--->") return pos + 6;
    if (cache.no_comment_end_after <= pos) return std::nullopt;
    const std::size_t e = s.find("-->", pos + 4);
    if (e == std::string_view::npos) {
      cache.no_comment_end_after = pos;
      return std::nullopt;
    }
    return e + 3;
  }
  if (s.substr(pos, 9) == "<![CDATA[") {
    if (cache.no_cdata_end_after <= pos) return std::nullopt;
    const std::size_t e = s.find("]]>", pos + 9);
    if (e == std::string_view::npos) {
      cache.no_cdata_end_after = pos;
      return std::nullopt;
    }
    return e + 3;
  }
  if (pos + 2 < n && is_ascii_alpha(s[pos + 2])) {
    if (cache.no_decl_end_after <= pos) return std::nullopt;
    const std::size_t e = s.find('>', pos + 3);
    if (e == std::string_view::npos) {
      cache.no_decl_end_after = pos;
      return std::nullopt;
    }
    return e + 1;
  }
  return std::nullopt;
}

// Tries a URI first and then an e-mail address from the same place; the flag in the result is true
// for an address. "<a:b>" fails both: its scheme has one character, and the address scan stops at
// the colon.
std::optional<AutolinkScan> scan_autolink(std::string_view s, std::size_t pos) {
  const std::size_t n = s.size();
  // URI: scheme of 2..32 chars, a colon, then no white space, `<` or `>`.
  std::size_t i = pos + 1;
  if (i < n && is_ascii_alpha(s[i])) {
    // Unused
    std::size_t j = i + 1;
    while (j < n && j - i < 33 && (is_ascii_alnum(s[j]) || s[j] == '+' || s[j] == '.' || s[j] == '-')) ++j;
    const std::size_t scheme_len = j - i;
    if (j < n && s[j] == ':' && scheme_len >= 2 && scheme_len <= 32) {
      ++j;
      while (j < n) {
        const auto u = static_cast<unsigned char>(s[j]);
        if (u == '>') return AutolinkScan{j + 1, false};
        if (u <= 0x20 || u == '<' || u == 0x7F) break;
        ++j;
      }
    }
  }
  // E-mail address.
  std::size_t j = i;
  while (j < n) {
    const char u = s[j];
    if (is_ascii_alnum(u) || std::strchr(".!#$%&'*+/=?^_`{|}~-", u) != nullptr) ++j;
    else break;
  }
  if (j == i || j >= n || s[j] != '@') return std::nullopt;
  ++j;
  // Domain labels: alnum, inner hyphens, at most 63 chars each.
  while (true) {
    // Up to 64 characters are read so that a label over the limit of 63 is noticed and refused.
    const std::size_t label_start = j;
    while (j < n && j - label_start < 64 && (is_ascii_alnum(s[j]) || s[j] == '-')) ++j;
    const std::size_t len = j - label_start;
    if (len == 0 || len > 63 || s[label_start] == '-' || s[j - 1] == '-') return std::nullopt;
    if (j < n && s[j] == '.') {
      ++j;
      continue;
    }
    if (j < n && s[j] == '>') return AutolinkScan{j + 1, true};
    return std::nullopt;
  }
}

namespace {
constexpr std::array<std::string_view, 62> kBlockTags = {
    "address", "article", "aside",    "base",     "basefont", "blockquote", "body",     "caption",
    "center",  "col",     "colgroup", "dd",       "details",  "dialog",     "dir",      "div",
    "dl",      "dt",      "fieldset", "figcaption", "figure", "footer",     "form",     "frame",
    "frameset", "h1",     "h2",       "h3",       "h4",       "h5",         "h6",       "head",
    "header",  "hr",      "html",     "iframe",   "legend",   "li",         "link",     "main",
    "menu",    "menuitem", "nav",     "noframes", "ol",       "optgroup",   "option",   "p",
    "param",   "search",  "section",  "summary",  "table",    "tbody",      "td",       "tfoot",
    "th",      "thead",   "title",    "tr",       "track",    "ul"};
}  // namespace

// Returns the kind of HTML block, 1 to 7, that the line opens, or 0. The line must start at "<",
// with indentation already removed.
int html_block_start(std::string_view line, bool in_paragraph) {
  if (line.size() < 2 || line[0] != '<') return 0;
  for (const std::string_view tag : {std::string_view("script"), std::string_view("pre"),
                                     std::string_view("style"), std::string_view("textarea")}) {
    // The character after the name decides: "<pre>" is kind 1, while "<prefix>" goes on to the
    // later tests.
    if (ieq_prefix(line, 1, tag)) {
      const std::size_t e = 1 + tag.size();
      if (e == line.size() || is_space_tab(line[e]) || line[e] == '>') return 1;
    }
  }
  if (line.substr(0, 4) == "<!--") return 2;
  if (line[1] == '?') return 3;
  if (line.substr(0, 9) == "<![CDATA[") return 5;
  if (line[1] == '!' && line.size() > 2 && is_ascii_alpha(line[2])) return 4;
  const std::size_t name_start = line[1] == '/' ? 2 : 1;
  std::size_t e = name_start;
  while (e < line.size() && is_ascii_alnum(line[e])) ++e;
  // The longest names in kBlockTags have 10 characters; raise this bound when adding a longer one.
  if (e > name_start && e - name_start <= 10) {
    std::string lower;
    for (std::size_t i = name_start; i < e; ++i) lower.push_back(ascii_lower(line[i]));
    const bool known = std::find(kBlockTags.begin(), kBlockTags.end(), lower) != kBlockTags.end();
    if (known && (e == line.size() || is_space_tab(line[e]) || line[e] == '>' ||
                  line.substr(e, 2) == "/>")) {
      return 6;
    }
  }
  // Kinds 1 to 6 may interrupt a paragraph, kind 7 may not.
  if (in_paragraph) return 0;
  // Kind 7: one complete open or closing tag, then only white space.
  std::optional<std::size_t> end;
  if (line[1] == '/') {
    std::size_t i = scan_tag_name(line, 2);
    if (i > 2) {
      while (i < line.size() && is_space_tab(line[i])) ++i;
      if (i < line.size() && line[i] == '>') end = i + 1;
    }
  } else if (is_ascii_alpha(line[1])) {
    end = scan_open_tag(line, 0);
  }
  if (!end) return 0;
  std::size_t tag_end = scan_tag_name(line, name_start);
  std::string lower;
  for (std::size_t i = name_start; i < tag_end; ++i) lower.push_back(ascii_lower(line[i]));
  // Reached by forms the first test does not take, such as "</pre>" or "<script/>"; these open no
  // block.
  if (lower == "script" || lower == "style" || lower == "pre" || lower == "textarea") return 0;
  for (std::size_t i = *end; i < line.size(); ++i) {
    if (!is_space_tab(line[i])) return 0;
  }
  return 7;
}

// Tells whether the line contains the end marker for its kind. For kind 1 any of the four closing
// tags will do, whichever tag opened the block. Kinds 6 and 7 have no marker, so the caller must
// end them by another rule.
bool html_block_ends(std::string_view line, int kind) {
  switch (kind) {
    case 1:
      return icontains(line, "</script>") || icontains(line, "</pre>") || icontains(line, "</style>") ||
             icontains(line, "</textarea>");
    case 2: return line.find("-->") != std::string_view::npos;
    case 3: return line.find("?>") != std::string_view::npos;
    case 4: return line.find('>') != std::string_view::npos;
    case 5: return line.find("]]>") != std::string_view::npos;
    default: return false;
  }
}

}  // namespace markdown::cm
