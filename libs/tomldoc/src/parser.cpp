// Recursive-descent TOML 1.0 reader that records every byte it passes over,
// so that the renderer can give the text back unchanged.
#include <cerrno>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "text/utf8.hpp"
#include "extra.hpp"
#include "tomldoc/document.hpp"

namespace tomldoc {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_bare_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) || c == '_' || c == '-';
}
// Covers whole numbers, dates, times and words, so `scalar` can cut out one token before deciding
// what it is. Any other character ends the token, and `after_value` then decides whether it may
// stand there.
bool is_token_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) || c == '_' || c == '+' || c == '-' ||
         c == '.' || c == ':';
}
// Also serves the smaller bases: `digit_run` compares the result with its base, so `8` is refused
// in an octal number and `a` in a decimal one.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// `m` must be 1 to 12, as it indexes the table; `datetime` tests the month before it calls this.
// February has 29 days in 2000 and 2024, but 28 in 1900.
int days_in_month(int y, int m) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : days[m - 1];
}
// Reads `n` digits at `pos` of `t`; -1 when they are not all digits.
int digits_at(std::string_view t, std::size_t pos, std::size_t n) {
  if (pos + n > t.size()) return -1;
  int v = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (!is_digit(t[pos + k])) return -1;
    v = v * 10 + (t[pos + k] - '0');
  }
  return v;
}

// Joins the first `count` parts for messages, using the decoded names and not the source spelling.
std::string join_path(const std::vector<Key>& path, std::size_t count) {
  std::string out;
  for (std::size_t k = 0; k < count && k < path.size(); ++k) {
    if (k) out += '.';
    out += path[k].name;
  }
  return out;
}

}  // namespace

std::string ParseError::to_string() const { return fmt::format("{} at line {}, column {}", message, line, column); }

// Works with one cursor, `i_`, that moves through the text once, while the stretches between
// tokens are cut out and stored as decoration, line ends or trailing text. The parsing steps
// return false after recording the error in `err_`, so callers just pass the false on. The static
// helpers `time` and `digit_run` record nothing, and their callers must word the error. A parser
// serves for one `run`, which moves the document out.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  std::expected<Document, ParseError> run() {
    // Checked before anything else, so that the later steps can go byte by byte and copy bytes
    // from 0x80 up without decoding them.
    if (auto ok = text::validate_utf8(s_); !ok) {
      fail_at(ok.error().valid_up_to, "the text is not valid UTF-8");
      return std::unexpected(*err_);
    }
    current_ = &doc_.root_;
    // Editors on some systems start a file with a byte-order mark; it is
    // kept apart so that it stays first whatever is added.
    if (s_.starts_with("\xEF\xBB\xBF")) {
      doc_.byte_order_mark_ = true;
      i_ = 3;
    }
    // Start of the text that no item has taken yet. Blank lines, comments and indentation gather
    // from here until a header or key claims them as its prefix: in `# a`, an empty line, then `x
    // = 1`, the key `x` gets the first five bytes.
    std::size_t pending = i_;
    while (true) {
      ws();
      if (eof()) break;
      char c = s_[i_];
      if (c == '#') {
        if (!comment()) return std::unexpected(*err_);
        if (eof()) break;
        if (!newline()) return std::unexpected(*err_);
        continue;
      }
      if (c == '\n' || c == '\r') {
        if (!newline()) return std::unexpected(*err_);
        continue;
      }
      std::string prefix(s_.substr(pending, i_ - pending));
      bool ok = c == '[' ? header(std::move(prefix)) : keyval_line(std::move(prefix));
      if (!ok) return std::unexpected(*err_);
      pending = i_;
    }
    // What follows the last header or key has no item to belong to, so the document keeps it; a
    // text of comments alone ends up here whole.
    doc_.trailing_ = std::string(s_.substr(pending));
    return std::move(doc_);
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
  Document doc_;
  // Shared by headers and key lines, so that comparing positions gives the order in the source
  // even across tables.
  std::int64_t counter_ = 0;
  std::optional<ParseError> err_;
  // Points into the entry or element vectors of the tree. It stays valid because, until the next
  // header sets it again, key lines only add below this table and never to the vector that holds
  // it.
  Item* current_ = nullptr;
  // The number of parts in the current header, 0 for the root; `keyval_line` counts on from it.
  std::size_t current_depth_ = 0;

  bool eof() const { return i_ >= s_.size(); }
  // Gives a zero byte past the end, so lookahead needs no bounds checks. A real zero byte in the
  // text looks the same, so code that must tell them apart asks `eof()`.
  char peek(std::size_t k = 0) const { return i_ + k < s_.size() ? s_[i_ + k] : '\0'; }

  bool fail_at(std::size_t at, std::string message) {
    if (err_) return false;
    ParseError e;
    e.message = std::move(message);
    e.line = 1;
    std::size_t line_start = 0;
    for (std::size_t k = 0; k < at && k < s_.size(); ++k) {
      if (s_[k] == '\n') {
        ++e.line;
        line_start = k + 1;
      }
    }
    e.column = at - line_start + 1;
    err_ = std::move(e);
    return false;
  }
  bool fail(std::string message) { return fail_at(i_, std::move(message)); }

  std::string_view ws() {
    std::size_t a = i_;
    while (!eof() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
    return s_.substr(a, i_ - a);
  }

  // Stops in front of the line break and leaves it to the caller, because `line_end` stores the
  // break apart from the comment.
  bool comment() {
    ++i_;  // '#'
    while (!eof()) {
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '\n') return true;
      if (c == '\r') {
        if (peek(1) == '\n') return true;
        return fail("a carriage return must be followed by a line feed");
      }
      if ((c < 0x20 && c != '\t') || c == 0x7f) return fail("control characters are not allowed in comments");
      ++i_;
    }
    return true;
  }

  bool newline() {
    if (peek() == '\n') {
      ++i_;
      return true;
    }
    if (peek() == '\r' && peek(1) == '\n') {
      i_ += 2;
      return true;
    }
    return fail("a carriage return must be followed by a line feed");
  }

  // Whitespace, comments and line breaks, as inside arrays.
  bool trivia() {
    while (!eof()) {
      char c = s_[i_];
      if (c == ' ' || c == '\t') {
        ++i_;
      } else if (c == '#') {
        if (!comment()) return false;
      } else if (c == '\n' || c == '\r') {
        if (!newline()) return false;
      } else {
        break;
      }
    }
    return true;
  }

  // The end of a line that held a header or a key: comment, then a line
  // break or the end of the text.
  bool line_end(std::string& suffix, std::optional<std::string>& eol, const char* what) {
    std::size_t a = i_;
    ws();
    if (peek() == '#' && !comment()) return false;
    suffix = std::string(s_.substr(a, i_ - a));
    if (eof()) {
      // An empty line end means that the text stopped without a break. That differs from an absent
      // one, which entries of inline tables have.
      eol = std::string();
      return true;
    }
    std::size_t b = i_;
    if (peek() != '\n' && peek() != '\r') return fail(fmt::format("expected a line break after {}", what));
    if (!newline()) return false;
    // Keeps which kind of break it was, so a file that mixes LF and CRLF can be given back as it
    // was.
    eol = std::string(s_.substr(b, i_ - b));
    return true;
  }

  // ---- keys ----

  bool simple_key(Key& k) {
    std::size_t a = i_;
    char c = peek();
    if (c == '"') {
      // Without this test, `"""` would be taken for the empty key `""` followed by a stray quote.
      if (peek(1) == '"' && peek(2) == '"') return fail("a multi-line string cannot be a key");
      if (!basic_string(k.name)) return false;
    } else if (c == '\'') {
      if (peek(1) == '\'' && peek(2) == '\'') return fail("a multi-line string cannot be a key");
      if (!literal_string(k.name)) return false;
    } else if (is_bare_key_char(c)) {
      while (!eof() && is_bare_key_char(s_[i_])) ++i_;
      k.name = std::string(s_.substr(a, i_ - a));
    } else {
      return fail("expected a key");
    }
    // The raw spelling with its quotes: `a` and `"a"` share one name, and so collide as
    // duplicates, yet each can be written back its own way.
    k.repr = std::string(s_.substr(a, i_ - a));
    return true;
  }

  // Reads dotted parts up to `term` and leaves the cursor on it for the caller to step over.
  // Blanks around each part go into that part's decoration, so `a . b` keeps its spacing.
  bool key_path(std::vector<Key>& out, char term) {
    while (true) {
      // Lets at most `max_depth` + 1 parts through, as the last part of a key line names the entry
      // and adds no table level. `header` applies its own, tighter limit.
      if (out.size() > max_depth) return fail(fmt::format("a key has more than {} parts", max_depth));
      std::string prefix(ws());
      Key k;
      if (!simple_key(k)) return false;
      std::string suffix(ws());
      k.decor.prefix = std::move(prefix);
      k.decor.suffix = std::move(suffix);
      out.push_back(std::move(k));
      if (peek() == '.') {
        ++i_;
        continue;
      }
      if (peek() == term) return true;
      return fail(fmt::format("expected `.` or `{}` after a key", term));
    }
  }

  // ---- table structure ----

  bool header(std::string prefix) {
    std::size_t start = i_;
    ++i_;
    bool aot = peek() == '[';
    if (aot) ++i_;
    std::vector<Key> path;
    if (!key_path(path, ']')) return false;
    ++i_;
    if (aot) {
      if (peek() != ']') return fail("expected `]]` to close an array-of-tables header");
      ++i_;
    }
    std::string suffix;
    std::optional<std::string> eol;
    if (!line_end(suffix, eol, "a table header")) return false;
    if (path.size() > max_depth) return fail_at(start, fmt::format("tables nest deeper than {} levels", max_depth));

    // Walks from the root through all parts but the last, making implicit tables for the ones not
    // seen yet. The header line has been read to its end by now, so a malformed line leaves the
    // tree untouched.
    Item* t = &doc_.root_;
    for (std::size_t k = 0; k + 1 < path.size(); ++k) {
      Entry* e = t->find(path[k].name);
      if (!e) {
        Entry ne;
        ne.key.name = path[k].name;
        // Only the name and spelling go to the entry; the header path, spacing included, is stored
        // whole with the table that the header defines.
        ne.key.repr = path[k].repr;
        ne.item = Item::table(TableForm::Implicit);
        t->entries_.push_back(std::move(ne));
        t = &t->entries_.back().item;
      } else if (e->item.kind_ == Kind::Table && e->item.form_ != TableForm::Inline) {
        t = &e->item;
      } else if (e->item.kind_ == Kind::ArrayOfTables && !e->item.elements_.empty()) {
        // A header below an array of tables means its latest element: after two `[[a]]`, `[a.b]`
        // adds `b` to the second one.
        t = &e->item.elements_.back();
      } else {
        return fail_at(start, fmt::format("cannot define table `{}`: `{}` is not a table", join_path(path, path.size()),
                                          join_path(path, k + 1)));
      }
    }
    const Key& last = path.back();
    Entry* e = t->find(last.name);
    Item* table = nullptr;
    std::string name = join_path(path, path.size());
    if (!aot) {
      if (!e) {
        Entry ne;
        ne.key.name = last.name;
        ne.key.repr = last.repr;
        ne.item = Item::table(TableForm::Standard);
        t->entries_.push_back(std::move(ne));
        table = &t->entries_.back().item;
      } else if (e->item.kind_ == Kind::Table && e->item.form_ == TableForm::Implicit) {
        // With `[a.b]` first, `a` exists only by implication, and one later `[a]` may define it.
        // That turns it standard, so a second `[a]` ends in the error below, as it does for tables
        // made by dotted keys, inline tables and plain values.
        e->item.form_ = TableForm::Standard;
        table = &e->item;
      } else {
        return fail_at(start, fmt::format("table `{}` is defined more than once", name));
      }
    } else {
      if (!e) {
        Entry ne;
        ne.key.name = last.name;
        ne.key.repr = last.repr;
        ne.item = Item::array_of_tables();
        t->entries_.push_back(std::move(ne));
        e = &t->entries_.back();
      } else if (e->item.kind_ != Kind::ArrayOfTables) {
        return fail_at(start, fmt::format("cannot define array of tables `{}`: the key is already defined", name));
      }
      // Each `[[name]]` adds an element. The first one also creates the array just above, while a
      // value or a plain table under that name is refused.
      e->item.elements_.push_back(Item::table(TableForm::Standard));
      table = &e->item.elements_.back();
    }
    // The line's details belong to the table and not to its entry, because the elements of an
    // array of tables share one entry but have a header each.
    table->extra().position = counter_++;
    table->extra().header = std::move(path);
    table->decor_.prefix = std::move(prefix);
    table->decor_.suffix = std::move(suffix);
    table->extra().eol = std::move(eol);
    current_ = table;
    current_depth_ = table->extra().header.size();
    return true;
  }

  // Adds `path = value` below `table`, making dotted tables on the way.
  bool insert_keyval(Item* table, std::vector<Key> path, Item value, std::optional<std::string> eol,
                     std::size_t at) {
    // Tables written inline or defined by a header are closed to dotted keys; only dotted and
    // implicit ones may be extended. So `a.b = 1` and `a.c = 2` share one table `a`, but after `a
    // = {}` the key `a.b` is an error.
    Item* t = table;
    for (std::size_t k = 0; k + 1 < path.size(); ++k) {
      Entry* e = t->find(path[k].name);
      if (!e) {
        Entry ne;
        ne.key.name = path[k].name;
        ne.key.repr = path[k].repr;
        ne.item = Item::table(TableForm::Dotted);
        t->entries_.push_back(std::move(ne));
        t = &t->entries_.back().item;
      } else if (e->item.kind_ == Kind::Table &&
                 (e->item.form_ == TableForm::Dotted || e->item.form_ == TableForm::Implicit)) {
        e->item.form_ = TableForm::Dotted;
        t = &e->item;
      } else {
        return fail_at(at, fmt::format("cannot add key `{}`: `{}` is already defined as {}",
                                       join_path(path, path.size()), join_path(path, k + 1),
                                       e->item.kind_ == Kind::Table ? "a table" : "a value"));
      }
    }
    if (t->find(path.back().name)) {
      return fail_at(at, fmt::format("duplicate key `{}`", join_path(path, path.size())));
    }
    Entry ne;
    ne.key = std::move(path.back());
    path.pop_back();
    // The leading parts stay with the entry, spacing included, so that `a.b = 1` can be written as
    // one dotted key although its value sits in the nested table `a`.
    if (!path.empty()) ne.dotted = std::move(path);
    ne.item = std::move(value);
    ne.position = counter_++;
    ne.eol = std::move(eol);
    t->entries_.push_back(std::move(ne));
    return true;
  }

  bool keyval_line(std::string prefix) {
    std::size_t start = i_;
    std::vector<Key> path;
    if (!key_path(path, '=')) return false;
    ++i_;  // '='
    // Counts the tables around the value: under `[a.b]`, the key `c.d` gives 2 + 2 - 1 = 3, for
    // `a`, `b` and `c`. The limit is tested before the value is read, and the same number is
    // handed on for nested values.
    std::size_t depth = current_depth_ + path.size() - 1;
    if (depth > max_depth) return fail_at(start, fmt::format("tables nest deeper than {} levels", max_depth));
    std::string vprefix(ws());
    Item value;
    if (!parse_value(value, depth)) return false;
    value.decor_.prefix = std::move(vprefix);
    std::string suffix;
    std::optional<std::string> eol;
    if (!line_end(suffix, eol, "a value")) return false;
    value.decor_.suffix = std::move(suffix);
    // The comments and indentation above the line go to the first part of the key, which for a
    // dotted key is the first part of the stored path and not the entry's own key.
    path.front().decor.prefix = prefix + path.front().decor.prefix.value_or("");
    return insert_keyval(current_, std::move(path), std::move(value), std::move(eol), start);
  }

  // ---- values ----

  // `depth`: the tables and arrays around the value, the root not counted.
  bool parse_value(Item& out, std::size_t depth) {
    char c = peek();
    if (eof() || c == '\n' || c == '\r' || c == '#') return fail("expected a value");
    if (c == '"' || c == '\'') {
      std::size_t a = i_;
      out.kind_ = Kind::String;
      bool ok;
      if (c == '"') {
        // Two further quotes are needed for the multi-line form, so `""` is still read as an empty
        // string.
        ok = (peek(1) == '"' && peek(2) == '"') ? multiline_string(out.text_, '"') : basic_string(out.text_);
      } else {
        ok = (peek(1) == '\'' && peek(2) == '\'') ? multiline_string(out.text_, '\'') : literal_string(out.text_);
      }
      if (!ok) return false;
      out.repr_ = std::string(s_.substr(a, i_ - a));
      return after_value();
    }
    if (c == '[' || c == '{') {
      // This bounds the recursion through `array` and `inline_table`: each level passes `depth +
      // 1`, so deeply nested brackets give an error and do not exhaust the stack.
      if (depth >= max_depth) return fail(fmt::format("values nest deeper than {} levels", max_depth));
      return c == '[' ? array(out, depth + 1) : inline_table(out, depth + 1);
    }
    return scalar(out);
  }

  // Refuses text stuck to a value, as in `"a"b`. It consumes nothing; whether a comma or closing
  // bracket fits here is for the surrounding construct to judge.
  bool after_value() {
    char c = peek();
    if (eof() || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '#' || c == ',' || c == ']' || c == '}') {
      return true;
    }
    return fail("unexpected character after a value");
  }

  bool array(Item& out, std::size_t depth) {
    out.kind_ = Kind::Array;
    ++i_;  // '['
    while (true) {
      std::size_t a = i_;
      if (!trivia()) return false;
      std::string pre(s_.substr(a, i_ - a));
      if (peek() == ']') {
        ++i_;
        // Reached for an empty array or after a trailing comma. In `[1, 2 , ]`, the blank before
        // the last comma is the suffix of `2`, and the one after it is stored here.
        out.extra().trailing = std::move(pre);
        return after_value();
      }
      Item el;
      if (!parse_value(el, depth)) return false;
      std::size_t b = i_;
      if (!trivia()) return false;
      el.decor_.prefix = std::move(pre);
      el.decor_.suffix = std::string(s_.substr(b, i_ - b));
      out.elements_.push_back(std::move(el));
      out.extra().trailing_comma = false;
      if (peek() == ',') {
        ++i_;
        out.extra().trailing_comma = true;
        continue;
      }
      if (peek() == ']') {
        ++i_;
        // Without a trailing comma, the text before `]` is already the suffix of the last element,
        // so storing it here too would write it twice.
        out.extra().trailing = std::string();
        return after_value();
      }
      return fail(eof() ? "unterminated array" : "expected `,` or `]` in an array");
    }
  }

  bool inline_table(Item& out, std::size_t depth) {
    out.kind_ = Kind::Table;
    out.form_ = TableForm::Inline;
    ++i_;  // '{'
    std::size_t a = i_;
    ws();
    if (peek() == '}') {
      out.extra().trailing = std::string(s_.substr(a, i_ - a));
      ++i_;
      return after_value();
    }
    // The blanks were read only to spot empty braces. Going back lets `key_path` take them as the
    // prefix of the first key.
    i_ = a;
    while (true) {
      std::size_t start = i_;
      std::vector<Key> path;
      if (!key_path(path, '=')) return false;
      ++i_;
      // `depth` already counts this table, so only the leading parts of a dotted key are added.
      if (depth + path.size() - 1 > max_depth) {
        return fail_at(start, fmt::format("tables nest deeper than {} levels", max_depth));
      }
      std::string vprefix(ws());
      Item value;
      if (!parse_value(value, depth + path.size() - 1)) return false;
      value.decor_.prefix = std::move(vprefix);
      value.decor_.suffix = std::string(ws());
      if (!insert_keyval(&out, std::move(path), std::move(value), std::nullopt, start)) return false;
      // After a comma a key must follow, so `{a = 1,}` fails in `key_path`. Line breaks between
      // entries fail as well, since `ws` passes only blanks and tabs.
      if (peek() == ',') {
        ++i_;
        continue;
      }
      if (peek() == '}') {
        ++i_;
        out.extra().trailing = std::string();
        return after_value();
      }
      return fail(eof() ? "unterminated inline table" : "expected `,` or `}` in an inline table");
    }
  }

  bool escape(std::string& out) {
    ++i_;  // backslash
    char c = peek();
    switch (c) {
      case 'b': out += '\b'; ++i_; return true;
      case 't': out += '\t'; ++i_; return true;
      case 'n': out += '\n'; ++i_; return true;
      case 'f': out += '\f'; ++i_; return true;
      case 'r': out += '\r'; ++i_; return true;
      case '"': out += '"'; ++i_; return true;
      case '\\': out += '\\'; ++i_; return true;
      case 'u':
      case 'U': {
        std::size_t n = c == 'u' ? 4 : 8;
        std::uint32_t cp = 0;
        for (std::size_t k = 1; k <= n; ++k) {
          int h = hex_value(peek(k));
          if (h < 0) return fail(fmt::format("`\\{}` needs {} hexadecimal digits", c, n));
          cp = cp * 16 + static_cast<std::uint32_t>(h);
        }
        // Surrogates are refused even as a pair: a character beyond U+FFFF needs the eight-digit
        // form.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
          return fail("a unicode escape must name a scalar value");
        }
        text::append_utf8(out, static_cast<char32_t>(cp));
        i_ += n + 1;
        return true;
      }
      default:
        return fail("invalid escape sequence");
    }
  }

  static bool is_forbidden_control(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; }

  bool basic_string(std::string& out) {
    ++i_;  // '"'
    while (true) {
      if (eof()) return fail("unterminated string");
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c == '\\') {
        if (!escape(out)) return false;
        continue;
      }
      if (c == '\n' || c == '\r') return fail("unterminated string");
      if (is_forbidden_control(c)) return fail("control characters must be escaped in strings");
      out += static_cast<char>(c);
      ++i_;
    }
  }

  // Nothing is decoded in a literal string, so the loop only checks characters and looks for the
  // closing quote, and the content is copied in one piece.
  bool literal_string(std::string& out) {
    ++i_;  // '\''
    std::size_t a = i_;
    while (true) {
      if (eof()) return fail("unterminated string");
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '\'') break;
      if (c == '\n' || c == '\r') return fail("unterminated string");
      if (is_forbidden_control(c)) return fail("control characters are not allowed in literal strings");
      ++i_;
    }
    out.append(s_.substr(a, i_ - a));
    ++i_;
    return true;
  }

  bool multiline_string(std::string& out, char q) {
    i_ += 3;
    // A line break right after the opening quotes is not part of the value; a second one is.
    if (peek() == '\n') {
      ++i_;
    } else if (peek() == '\r' && peek(1) == '\n') {
      i_ += 2;
    }
    while (true) {
      if (eof()) return fail("unterminated multi-line string");
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == static_cast<unsigned char>(q)) {
        // Up to two quotes may stand directly before the closing three, so the whole run is
        // counted first. A run of 5 adds two quotes to the value and ends it, a run of 2 is plain
        // content, and 6 or more is an error.
        std::size_t run = 0;
        while (peek(run) == q) ++run;
        if (run >= 3) {
          if (run > 5) return fail("too many quotes at the end of a multi-line string");
          out.append(run - 3, q);
          i_ += run;
          return true;
        }
        out.append(run, q);
        i_ += run;
        continue;
      }
      if (c == '\\' && q == '"') {
        // A backslash at the end of a line joins it with the next
        // non-blank text.
        std::size_t k = 1;
        while (peek(k) == ' ' || peek(k) == '\t') ++k;
        // Blanks may stand between the backslash and the line break. The loop then drops all
        // blanks and breaks up to the next text, however many lines that takes. If something else
        // follows the backslash, `escape` handles it.
        if (peek(k) == '\n' || (peek(k) == '\r' && peek(k + 1) == '\n')) {
          i_ += k;
          while (!eof()) {
            char d = s_[i_];
            if (d == ' ' || d == '\t' || d == '\n') {
              ++i_;
            } else if (d == '\r' && peek(1) == '\n') {
              i_ += 2;
            } else {
              break;
            }
          }
          continue;
        }
        if (!escape(out)) return false;
        continue;
      }
      if (c == '\n') {
        out += '\n';
        ++i_;
        continue;
      }
      if (c == '\r') {
        if (peek(1) != '\n') return fail("a carriage return must be followed by a line feed");
        // CRLF becomes a single line feed in the value; the raw text kept by `parse_value` still
        // has both characters.
        out += '\n';
        i_ += 2;
        continue;
      }
      if (is_forbidden_control(c)) return fail("control characters must be escaped in strings");
      out += static_cast<char>(c);
      ++i_;
    }
  }

  bool scalar(Item& out) {
    std::size_t a = i_;
    while (!eof() && is_token_char(s_[i_])) ++i_;
    std::string_view tok = s_.substr(a, i_ - a);
    if (tok.empty()) return fail("expected a value");
    // A date followed by a space and a time is one local or offset date-time.
    if (tok.size() == 10 && digits_at(tok, 0, 4) >= 0 && tok[4] == '-' && peek() == ' ' && is_digit(peek(1)) &&
        is_digit(peek(2)) && peek(3) == ':') {
      // The blank is not a token character, so the first pass over `1979-05-27 07:32:00` stops
      // after ten characters. Two digits and a colon must follow before the token is extended, so
      // a date followed by a comment stays a date.
      ++i_;
      while (!eof() && is_token_char(s_[i_])) ++i_;
      tok = s_.substr(a, i_ - a);
    }
    if (tok == "true" || tok == "false") {
      out.kind_ = Kind::Boolean;
      out.boolean_ = tok == "true";
    } else if (tok.size() >= 10 && digits_at(tok, 0, 4) >= 0 && tok[4] == '-') {
      if (!datetime(out, tok, a)) return false;
    } else if (tok.size() >= 3 && digits_at(tok, 0, 2) >= 0 && tok[2] == ':') {
      Time t;
      std::size_t pos = 0;
      // `time` stops after the part it knows, so leftovers must be tested here: `07:32:00Z` ends
      // at 8 of 9 characters and is refused, as an offset needs a date.
      if (!time(tok, pos, t) || pos != tok.size()) return fail_at(a, fmt::format("invalid local time `{}`", tok));
      out.kind_ = Kind::LocalTime;
      out.extra().datetime.time = t;
    } else if (!number(out, tok, a)) {
      return false;
    }
    out.repr_ = std::string(tok);
    return after_value();
  }

  // Reads `hh:mm:ss` with an optional fraction from `pos` and leaves `pos` behind it, so that
  // `datetime` can go on with an offset. Seconds are required, and 60 is refused.
  static bool time(std::string_view t, std::size_t& pos, Time& out) {
    int h = digits_at(t, pos, 2);
    if (h < 0 || pos + 2 >= t.size() || t[pos + 2] != ':') return false;
    int m = digits_at(t, pos + 3, 2);
    if (m < 0 || pos + 5 >= t.size() || t[pos + 5] != ':') return false;
    int sec = digits_at(t, pos + 6, 2);
    if (sec < 0) return false;
    if (h > 23 || m > 59 || sec > 59) return false;
    out.hour = h;
    out.minute = m;
    out.second = sec;
    pos += 8;
    if (pos < t.size() && t[pos] == '.') {
      ++pos;
      std::size_t digits = 0;
      std::uint32_t ns = 0;
      while (pos < t.size() && is_digit(t[pos])) {
        // Digits past the ninth are checked but dropped without rounding. Shorter fractions are
        // scaled up below: `.5` gives 5, then eight times 10, which is 500000000.
        if (digits < 9) ns = ns * 10 + static_cast<std::uint32_t>(t[pos] - '0');
        ++digits;
        ++pos;
      }
      if (digits == 0) return false;
      for (std::size_t k = digits; k < 9; ++k) ns *= 10;
      out.nanosecond = ns;
    }
    return true;
  }

  bool datetime(Item& out, std::string_view tok, std::size_t at) {
    auto bad = [&] { return fail_at(at, fmt::format("invalid date-time `{}`", tok)); };
    int y = digits_at(tok, 0, 4);
    int mo = digits_at(tok, 5, 2);
    int d = digits_at(tok, 8, 2);
    if (y < 0 || mo < 0 || d < 0 || tok[7] != '-') return bad();
    if (mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo)) return bad();
    out.extra().datetime.date = Date{y, mo, d};
    if (tok.size() == 10) {
      out.kind_ = Kind::LocalDate;
      return true;
    }
    char sep = tok[10];
    if (sep != 'T' && sep != 't' && sep != ' ') return bad();
    std::size_t pos = 11;
    Time t;
    if (!time(tok, pos, t)) return bad();
    out.extra().datetime.time = t;
    if (pos == tok.size()) {
      out.kind_ = Kind::LocalDateTime;
      return true;
    }
    char z = tok[pos];
    if (z == 'Z' || z == 'z') {
      if (pos + 1 != tok.size()) return bad();
      out.extra().datetime.offset_minutes = 0;
    } else if (z == '+' || z == '-') {
      int oh = digits_at(tok, pos + 1, 2);
      if (oh < 0 || pos + 3 >= tok.size() || tok[pos + 3] != ':') return bad();
      int om = digits_at(tok, pos + 4, 2);
      if (om < 0 || pos + 6 != tok.size() || oh > 23 || om > 59) return bad();
      // The sign comes from the character and not from the hours, so `-00:30` gives -30; `-05:30`
      // gives -(5 * 60 + 30) = -330.
      out.extra().datetime.offset_minutes = (z == '-' ? -1 : 1) * (oh * 60 + om);
    } else {
      return bad();
    }
    out.kind_ = Kind::OffsetDateTime;
    return true;
  }

  // Digits with single underscores between them; appends the digits to
  // `clean`. False for an empty run, a leading, trailing or doubled `_`, or
  // a character that is not a digit of the base.
  static bool digit_run(std::string_view t, int base, std::string& clean) {
    // `1_000` adds `1000` to `clean`, while `1__0` fails at the second underscore and `1_` at the
    // end, where the last character was no digit. After a failure `clean` may hold part of the
    // digits.
    if (t.empty()) return false;
    bool prev_digit = false;
    for (char c : t) {
      if (c == '_') {
        if (!prev_digit) return false;
        prev_digit = false;
        continue;
      }
      int v = hex_value(c);
      if (v < 0 || v >= base) return false;
      clean += c;
      prev_digit = true;
    }
    return prev_digit;
  }

  bool number(Item& out, std::string_view tok, std::size_t at) {
    std::string_view body = tok;
    bool negative = false;
    bool has_sign = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
      negative = body[0] == '-';
      has_sign = true;
      body.remove_prefix(1);
    }
    if (body == "inf" || body == "nan") {
      out.kind_ = Kind::Float;
      out.float_ = body == "inf" ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
      if (negative) out.float_ = -out.float_;
      return true;
    }
    // Must come before the float test, or the `e` in `0x1e5` would be taken for an exponent. A
    // signed `+0x1` skips this branch and fails as a decimal integer.
    if (!has_sign && body.size() >= 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'o' || body[1] == 'b')) {
      int base = body[1] == 'x' ? 16 : body[1] == 'o' ? 8 : 2;
      std::string clean;
      if (!digit_run(body.substr(2), base, clean)) return fail_at(at, fmt::format("invalid integer `{}`", tok));
      std::uint64_t v = 0;
      for (char c : clean) {
        std::uint64_t d = static_cast<std::uint64_t>(hex_value(c));
        // Tests before multiplying, so `v` cannot wrap. For `0x8000000000000000`, the last step
        // has v = 2^59 against a bound of 2^59 - 1 and is refused, while `0x7FFFFFFFFFFFFFFF` just
        // fits.
        if (v > (static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - d) / base) {
          return fail_at(at, fmt::format("integer `{}` does not fit in 64 bits", tok));
        }
        v = v * base + d;
      }
      out.kind_ = Kind::Integer;
      out.integer_ = static_cast<std::int64_t>(v);
      return true;
    }
    bool is_float = body.find_first_of(".eE") != std::string_view::npos;
    if (!is_float) {
      std::string clean;
      // The zero test looks at the cleaned digits, so `0_1` is refused like `01`, while `0` and
      // `-0` pass.
      if (!digit_run(body, 10, clean) || (clean.size() > 1 && clean[0] == '0')) {
        return fail_at(at, fmt::format("invalid integer `{}`", tok));
      }
      // The negative side reaches one further: 9223372036854775808 is accepted only after a minus
      // sign.
      std::uint64_t limit = negative ? static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1
                                     : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      std::uint64_t v = 0;
      for (char c : clean) {
        std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        if (v > (limit - d) / 10) return fail_at(at, fmt::format("integer `{}` does not fit in 64 bits", tok));
        v = v * 10 + d;
      }
      out.kind_ = Kind::Integer;
      // Negating while unsigned is defined even for 2^63, which as a signed number could not be
      // held before the minus is applied.
      out.integer_ = negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
      return true;
    }
    // Float: integer part, then a fraction, an exponent or both.
    auto bad = [&] { return fail_at(at, fmt::format("invalid float `{}`", tok)); };
    std::size_t int_end = body.find_first_of(".eE");
    std::string clean = negative ? "-" : "";
    // Kept apart from `clean` so that the test for a leading zero does not see the minus sign.
    std::string int_digits;
    if (!digit_run(body.substr(0, int_end), 10, int_digits)) return bad();
    if (int_digits.size() > 1 && int_digits[0] == '0') return bad();
    clean += int_digits;
    std::string_view rest = body.substr(int_end);
    if (!rest.empty() && rest[0] == '.') {
      std::size_t frac_end = rest.find_first_of("eE");
      std::string_view frac = rest.substr(1, frac_end == std::string_view::npos ? std::string_view::npos : frac_end - 1);
      clean += '.';
      // At least one digit is required on each side of the point, so `1.` and `.5` are refused
      // although `strtod` would take them. `-1_0.5e+3` reaches it as `-10.5e+3`.
      if (!digit_run(frac, 10, clean)) return bad();
      rest = frac_end == std::string_view::npos ? std::string_view() : rest.substr(frac_end);
    }
    if (!rest.empty()) {
      if (rest[0] != 'e' && rest[0] != 'E') return bad();
      rest.remove_prefix(1);
      clean += 'e';
      if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
        clean += rest[0];
        rest.remove_prefix(1);
      }
      if (!digit_run(rest, 10, clean)) return bad();
    }
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(clean.c_str(), &end);
    if (end != clean.c_str() + clean.size()) return bad();
    // `ERANGE` can also report a result too small to represent. Only an infinite result is an
    // error, so a tiny number is accepted as zero or the nearest small value.
    if (errno == ERANGE && (v == std::numeric_limits<double>::infinity() || v == -std::numeric_limits<double>::infinity())) {
      return fail_at(at, fmt::format("float `{}` is out of range", tok));
    }
    out.kind_ = Kind::Float;
    out.float_ = v;
    return true;
  }
};

Document::Document() = default;

// What the document keeps of `text` is copied into its own strings, so the text is needed only
// during the call.
std::expected<Document, ParseError> parse(std::string_view text) { return Parser(text).run(); }

}  // namespace tomldoc
