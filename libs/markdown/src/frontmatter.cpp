/*
 * Reads the block between `---` lines at the top of a note into keys with typed values. The block
 * is located first, then its body is walked line by line: an unindented line starts a key, and the
 * lines after it may extend that key's value. Scalars are typed by a fixed order of tests, and
 * flow lists recurse through the same tests. Looking up a key's span uses the same line and key
 * splitting but yields byte offsets, relative to the body and not to the note.
 */
#include "markdown/frontmatter.hpp"

#include <charconv>
#include <cstdlib>
#include <string>

#include "date_shaped.hpp"
#include "text/ascii.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace markdown::frontmatter::yaml {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for a character that is not a hex digit; callers test for that before doing
// arithmetic.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Optional sign, digits with an optional fraction (a digit on at least one
// side of the point), optional exponent with optional sign and digits.
bool decimal_float_syntax(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && is_ascii_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_ascii_digit(s[i])) ++i, ++digits;
  }
  // Digits on both sides of the point are counted together, so "1." and ".5" pass while "." and
  // "+" fail.
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_ascii_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  // Leftover characters refuse the whole text, as in "1.2.3" or "1-2".
  return i == s.size();
}

std::optional<double> read_float(std::string_view s) {
  if (!decimal_float_syntax(s)) return std::nullopt;
  std::string_view digits = s;
  // from_chars accepts a leading minus but not a plus.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  double value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity, underflow as zero, both with their sign;
    // strtod gets that right and this path is rare.
    std::string copy(s);
    // strtod needs a terminated string, hence the copy. "1e999" becomes infinity here.
    return std::strtod(copy.c_str(), nullptr);
  }
  if (ec != std::errc{} || ptr != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Inside single quotes the one escape is a doubled quote: `it''s` gives `it's`. The first quote is
// copied and the second skipped.
std::string unquote_single(std::string_view inside) {
  std::string out;
  out.reserve(inside.size());
  for (std::size_t i = 0; i < inside.size(); ++i) {
    out.push_back(inside[i]);
    if (inside[i] == '\'' && i + 1 < inside.size() && inside[i + 1] == '\'') ++i;
  }
  return out;
}

std::string unquote_double(std::string_view inside) {
  std::string out;
  out.reserve(inside.size());
  for (std::size_t i = 0; i < inside.size(); ++i) {
    char c = inside[i];
    // A backslash with nothing after it is kept as it is.
    if (c != '\\' || i + 1 == inside.size()) {
      out.push_back(c);
      continue;
    }
    char e = inside[++i];
    switch (e) {
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'x':
        // The property writer spells control characters as \xHH; reading
        // them back as the character keeps a written value unchanged.
        if (i + 2 < inside.size() && hex_value(inside[i + 1]) >= 0 && hex_value(inside[i + 2]) >= 0) {
          // The two digits name a code point, not a raw byte: `\x41` gives "A", while `\xe9` gives
          // U+00E9, which takes two bytes in UTF-8.
          auto cp = static_cast<char32_t>(hex_value(inside[i + 1]) * 16 + hex_value(inside[i + 2]));
          text::append_utf8(out, cp);
          i += 2;
        } else {
          out.push_back('x');
        }
        break;
      // Any other escaped character stands for itself, which covers `\"` and `\\`.
      default: out.push_back(e); break;
    }
  }
  return out;
}

Value scalar_at_depth(std::string_view input, std::size_t depth);

// Splits at commas that lie outside quotes and inner brackets: `[a, [b, c], 'd,e']` gives three
// items. The caller has checked that `s` has at least two bytes and is enclosed in brackets.
Value flow_list(std::string_view s, std::size_t depth) {
  std::string_view inside = s.substr(1, s.size() - 2);
  Value result = Value::list();
  auto& items = result.get_if<Value::List>()->items;
  if (text::trim(inside).empty()) return result;
  char quote = 0;
  std::size_t nesting = 0;
  std::size_t piece_start = 0;
  for (std::size_t i = 0; i < inside.size(); ++i) {
    char c = inside[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '[') {
      ++nesting;
    } else if (c == ']') {
      // A stray `]` must not take the unsigned counter below zero, where it would wrap and hide
      // the remaining commas.
      if (nesting > 0) --nesting;
    } else if (c == ',' && nesting == 0) {
      items.push_back(scalar_at_depth(inside.substr(piece_start, i - piece_start), depth + 1));
      piece_start = i + 1;
    }
  }
  // The last piece has no comma behind it, so it is added here. `[a,]` therefore ends with an
  // empty text item.
  items.push_back(scalar_at_depth(inside.substr(piece_start), depth + 1));
  return result;
}

// `depth` counts the flow lists around `input`.
Value scalar_at_depth(std::string_view input, std::size_t depth) {
  std::string_view s = text::trim(input);
  if (s.empty()) return Value::text({});
  // Quoted forms are tested before the others so that `"true"` or `'12'` stays text. The size test
  // keeps a lone quote from serving as both ends, which would make size() - 2 wrap.
  if (s.size() >= 2 && s.front() == '\'' && s.back() == '\'') return Value::text(unquote_single(s.substr(1, s.size() - 2)));
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return Value::text(unquote_double(s.substr(1, s.size() - 2)));
  if (s.size() >= 2 && s.front() == '[' && s.back() == ']') {
    // Bounds the recursion between this function and flow_list: a list nested too deep is kept as
    // raw source.
    if (depth >= kMaxListDepth) return Value::raw(std::string(s));
    return flow_list(s, depth);
  }
  if (::text::ascii_iequals(s, "true")) return Value::boolean(true);
  if (::text::ascii_iequals(s, "false")) return Value::boolean(false);
  // Dates go before the colon test, or `2024-01-02T10:30` would come out as raw.
  if (detail::date_shaped(s)) return Value::date(std::string(s));
  if (is_number(s)) {
    // is_number is only a rough filter, so "1-2" gets this far, fails in read_float and ends up as
    // text.
    if (auto d = read_float(s)) return Value::number(*d);
  }
  // Text with a colon, or starting like an anchor, alias or block scalar, is kept as raw source.
  // For `|` and `>` parse_yaml then appends the indented lines that follow.
  if (s.find(':') != std::string_view::npos || s.front() == '&' || s.front() == '*' || s.front() == '>' ||
      s.front() == '|')
    return Value::raw(std::string(s));
  return Value::text(std::string(s));
}

bool starts_with_dash_space(std::string_view s) { return s.size() >= 2 && s[0] == '-' && s[1] == ' '; }

}  // namespace

// `end` stops before the line terminator and `next` lies after it: "ab\r\ncd" at 0 gives end 2 and
// next 4. A last line without a line feed has both at the text's size, which ends the callers'
// loops.
std::optional<Line> Line::at(std::string_view text, std::size_t pos) {
  if (pos > text.size() || !text::is_char_boundary(text, pos)) return std::nullopt;
  Line line;
  line.start = pos;
  std::size_t lf = text.find('\n', pos);
  if (lf == std::string_view::npos) {
    line.end = text.size();
    line.next = text.size();
  } else {
    // Without `lf > pos`, a carriage return just before `pos` would put `end` ahead of `start` and
    // the length below would wrap.
    line.end = (lf > pos && text[lf - 1] == '\r') ? lf - 1 : lf;
    line.next = lf + 1;
  }
  line.text = text.substr(pos, line.end - pos);
  line.indented = !line.text.empty() && (line.text.front() == ' ' || line.text.front() == '\t');
  return line;
}

// Both fences must be exactly `---`, with no trailing spaces. For "---\na: 1\n---\nx" the block is
// 0..13, including the closing line's terminator, and the body is 4..9.
std::optional<Located> locate(std::string_view note) {
  auto first = Line::at(note, 0);
  if (!first || first->text != "---") return std::nullopt;
  std::size_t pos = first->next;
  while (pos < note.size()) {
    auto line = Line::at(note, pos);
    if (!line) return std::nullopt;
    if (line->text == "---") return Located{Range{0, line->next}, Range{first->next, line->start}};
    pos = line->next;
  }
  return std::nullopt;
}

// Splits at the first colon, so a value may hold more of them, and no space is needed after it.
// The key keeps its trailing spaces; callers trim them.
std::optional<KeySplit> split_key(std::string_view line) {
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  switch (line.front()) {
    case '\t':
    case ' ':
    case '#':
    case '&':
    case '*':
    case '-':
    case '>':
    case '|':
    case '[':
    case '{': return std::nullopt;
    default: break;
  }
  return KeySplit{line.substr(0, colon), text::trim(line.substr(colon + 1))};
}

bool is_number(std::string_view s) {
  bool digit = false;
  for (char c : s) {
    if (is_ascii_digit(c)) {
      digit = true;
    } else if (c != '+' && c != '-' && c != '.' && c != 'e' && c != 'E') {
      return false;
    }
  }
  return digit;
}

Value parse_scalar(std::string_view s) { return scalar_at_depth(s, 0); }

// Repeated keys each get an entry; Frontmatter::get returns the first.
std::vector<Entry> parse_yaml(std::string_view body) {
  std::vector<Entry> entries;
  std::size_t pos = 0;
  // Dash lines at column 0 right after a key with no value are its block
  // list (valid YAML, and a common style); anywhere else they are ignored.
  bool column0_list = false;
  while (pos < body.size()) {
    auto line = Line::at(body, pos);
    if (!line) break;
    pos = line->next;
    std::string_view t = text::trim(line->text);
    if (!line->indented) {
      // The flag is set only when a key has just been pushed, so back() is valid here.
      if (column0_list && starts_with_dash_space(line->text)) {
        // `- ` alone is an empty item (t is then the dash only).
        if (auto* list = entries.back().value.get_if<Value::List>()) {
          list->items.push_back(parse_scalar(t.size() > 2 ? t.substr(2) : std::string_view()));
        }
        continue;
      }
      column0_list = false;
      auto split = split_key(line->text);
      if (!split) continue;
      Entry entry;
      entry.key = std::string(text::trim(split->key));
      // Kept to tell an inline value from an absent one when indented lines follow.
      entry.raw = std::string(split->value);
      bool block_list = false;
      // One line of look-ahead decides whether an empty value is a block list or empty text.
      if (split->value.empty() && pos < body.size()) {
        auto next = Line::at(body, pos);
        column0_list = next && !next->indented && starts_with_dash_space(next->text);
        block_list = next && (column0_list || (next->indented && starts_with_dash_space(text::trim_start(next->text))));
      }
      entry.value = block_list ? Value::list() : parse_scalar(split->value);
      entries.push_back(std::move(entry));
      continue;
    }
    if (entries.empty() || t.empty() || t.front() == '#') continue;
    Entry& entry = entries.back();
    // An empty `raw` marks a block list. After an inline `[a]`, a line `- b` is no item, and the
    // value becomes raw "[a]\n- b".
    if (auto* list = entry.value.get_if<Value::List>(); list && starts_with_dash_space(t) && entry.raw.empty()) {
      list->items.push_back(parse_scalar(t.substr(2)));
    } else if (auto* raw = entry.value.get_if<Value::Raw>()) {
      raw->text.push_back('\n');
      raw->text.append(t);
    } else {
      // First continuation line of a value that is not raw yet: `a: one` followed by an indented
      // `two` becomes raw "one\ntwo". Later lines take the branch above.
      std::string joined = std::move(entry.raw);
      if (!joined.empty()) joined.push_back('\n');
      joined.append(t);
      entry.raw.clear();
      entry.value = Value::raw(std::move(joined));
    }
  }
  return entries;
}

std::optional<Frontmatter> parse(std::string_view note) {
  auto located = locate(note);
  if (!located) return std::nullopt;
  Frontmatter fm;
  fm.raw = std::string(note.substr(located->block.start, located->block.end - located->block.start));
  fm.range = located->block;
  std::string_view body = note.substr(located->body.start, located->body.end - located->body.start);
  auto entries = parse_yaml(body);
  fm.entries.reserve(entries.size());
  for (auto& e : entries) fm.entries.emplace_back(std::move(e.key), std::move(e.value));
  return fm;
}

// The pointer refers into `entries` and is good only until they change.
const Value* Frontmatter::get(std::string_view key) const {
  for (const auto& [k, v] : entries)
    if (k == key) return &v;
  return nullptr;
}

std::optional<KeySpan> find_key(std::string_view body, std::string_view key) {
  std::size_t pos = 0;
  while (pos < body.size()) {
    auto line = Line::at(body, pos);
    if (!line) return std::nullopt;
    pos = line->next;
    // Indented keys belong to the value above them, so they do not match.
    if (line->indented) continue;
    auto split = split_key(line->text);
    if (!split || text::trim_end(split->key) != key) continue;
    KeySpan span;
    span.start = line->start;
    span.end = line->next;
    // Handed back so that a rewritten line keeps its CRLF or LF ending.
    span.terminator = body.substr(line->end, line->next - line->end);
    // A key without a value owns the dash lines at column 0 right after it.
    const bool column0_list = split->value.empty();
    while (span.end < body.size()) {
      auto cont = Line::at(body, span.end);
      if (!cont) break;
      // The span takes in continuation lines and stops at an empty line, which does not count as
      // indented. In "tags:\n- a\n- b\nx: 1\n" the span of `tags` is 0..14.
      if (!cont->indented && !(column0_list && starts_with_dash_space(cont->text))) break;
      span.end = cont->next;
    }
    return span;
  }
  return std::nullopt;
}

}  // namespace markdown::frontmatter::yaml
