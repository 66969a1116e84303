/*
 * Splits a note into lines and collects callouts, block ids, wiki links, embeds, highlights and
 * tags as items with byte ranges. On each line the content start is found behind quote and list
 * markers, the callout and block id checks run from there, and a left-to-right sweep of the whole
 * line then looks for the inline kinds. Items are appended in that order, so a block id at the end
 * of a line comes before the links in front of it. One forward-only Cursor serves the sweeps of
 * all lines, so lines must be handled in order.
 */
#include "markdown/scanning/scan.hpp"

#include <cstring>

#include "markdown/links.hpp"
#include "markdown/scanning/callouts.hpp"
#include "commonmark/find.hpp"
#include "scanning/internal.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace markdown::scanning {
namespace detail {

// ASCII is settled without decoding: space and 0x09 to 0x0D. pos must be inside s and at the first
// byte of a character, since anything else is decoded from there.
bool white_space_at(std::string_view s, std::size_t pos) {
  const auto b = static_cast<unsigned char>(s[pos]);
  if (b < 0x80) return b == ' ' || (b >= 0x09 && b <= 0x0D);
  return text::is_white_space(cm::char_at(s, pos).cp);
}

// Peels one marker per step: `>`, a bullet, or digits with a dot, where the list markers need a
// blank or the line end behind them. For `> 1. x` the first step moves to 1 and sets quoted, the
// second reads `1.` and moves to 5, and the third stops at the x. A line of markers alone gives
// line_end, and after 64 steps the position reached is returned. quoted may be null and is never
// set to false.
std::size_t content_start_ex(std::string_view text, std::size_t line_start, std::size_t line_end, bool* quoted) {
  std::size_t pos = line_start;
  for (int step = 0; step < 64; ++step) {
    while (pos < line_end && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    if (pos >= line_end) return line_end;
    const char c = text[pos];
    if (c == '>') {
      if (quoted) *quoted = true;
      ++pos;
      if (pos < line_end && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    } else if (c == '*' || c == '+' || c == '-') {
      if (pos + 1 == line_end) {
        ++pos;
      } else if (text[pos + 1] == ' ' || text[pos + 1] == '\t') {
        pos += 2;
      } else {
        return pos;
      }
    } else if (c >= '0' && c <= '9') {
      std::size_t q = pos;
      while (q < line_end && text[q] >= '0' && text[q] <= '9') ++q;
      if (q == line_end || text[q] != '.') return pos;
      ++q;
      if (q == line_end) {
        pos = q;
      } else if (text[q] == ' ' || text[q] == '\t') {
        pos = q + 1;
      } else {
        return pos;
      }
    } else {
      return pos;
    }
  }
  return pos;
}

// Parentheses nest, so `](a(b)c)` reaches depth 2 and returns 8, the offset behind the last one. A
// `(` between angle brackets does not deepen the nesting. If nothing closes, the caller gets
// line_end and has no more of the line to scan.
std::size_t skip_link_dest(std::string_view text, std::size_t close_bracket, std::size_t line_end) {
  std::size_t q = close_bracket + 1;  // the opening parenthesis
  std::size_t depth = 0;
  bool angle = false;
  while (q < line_end) {
    const char c = text[q];
    if (c == '\n') return q;  // the line ends here
    if (c == '\\') {
      q += 2;
      continue;
    }
    if (c == '<') {
      angle = true;
    } else if (c == '>') {
      angle = false;
    } else if (c == '(' && !angle) {
      ++depth;
    } else if (c == ')') {
      if (depth > 0) --depth;
      if (depth == 0) return q + 1;
    }
    ++q;
  }
  return line_end;
}

}  // namespace detail

namespace scan {
namespace {

using detail::Cursor;

// Setting bit 0x20 folds upper case onto lower case; no other ASCII byte lands between a and z
// that way, and bytes of multi-byte characters fail both tests.
bool ascii_alnum(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }
bool tag_char(char c) { return ascii_alnum(c) || c == '-' || c == '/' || c == '_'; }

// First adjacent pair `a a` at or after from, before le; or npos.
std::size_t find_pair(std::string_view t, std::size_t from, std::size_t le, char a) {
  std::size_t q = from;
  while (q + 1 < le) {
    // The search leaves out the line's last byte so that reading q + 1 stays within the line.
    const void* p = std::memchr(t.data() + q, a, le - 1 - q);
    if (p == nullptr) return std::string_view::npos;
    q = static_cast<std::size_t>(static_cast<const char*>(p) - t.data());
    if (t[q + 1] == a) return q;
    ++q;
  }
  return std::string_view::npos;
}

class LinePass {
 public:
  // The text is held as a view and the set and the list by reference, so all three must outlive
  // the pass.
  LinePass(std::string_view text, const math_scan::Covered& prot, std::vector<Item>& out)
      : t_(text), prot_(prot), cur_(prot), items_(out) {}

  void run() {
    const std::size_t n = t_.size();
    std::size_t ls = 0;
    while (ls < n) {
      const void* p = std::memchr(t_.data() + ls, '\n', n - ls);
      const std::size_t lf = p ? static_cast<std::size_t>(static_cast<const char*>(p) - t_.data()) : n;
      std::size_t le = lf;
      // A CR is dropped only in front of a line feed; at the end of a text without a final line
      // feed it stays part of the line.
      if (le > ls && t_[le - 1] == '\r' && lf < n) --le;
      line(ls, le);
      ls = lf + 1;
    }
  }

 private:
  std::string_view t_;
  const math_scan::Covered& prot_;
  Cursor cur_;
  std::vector<Item>& items_;

  void line(std::size_t ls, std::size_t le) {
    bool quoted = false;
    const std::size_t c = detail::content_start_ex(t_, ls, le, &quoted);
    // Only a line with a `>` among its leading markers can open a callout, while a block id may
    // end any line.
    if (quoted) callout(c, le);
    block_id(c, le);
    inline_scan(ls, le);
  }

  // For `> [!note]- Title`, c is 2 and the bracket closes at 8, so the kind is `note`, the `-` at
  // 9 sets the fold, and the item covers [2,10) with the title kept outside that range. An empty
  // kind, or one with white space in it, makes no callout.
  void callout(std::size_t c, std::size_t le) {
    if (prot_.containing(c) != nullptr) return;
    if (c + 2 > le || t_[c] != '[' || t_[c + 1] != '!') return;
    const void* p = std::memchr(t_.data() + c + 2, ']', le - (c + 2));
    if (p == nullptr) return;
    const std::size_t close = static_cast<std::size_t>(static_cast<const char*>(p) - t_.data());
    if (close == c + 2) return;
    for (std::size_t k = c + 2; k < close; k += detail::char_len(t_, k)) {
      if (detail::white_space_at(t_, k)) return;
    }
    ItemKind::Callout co;
    co.kind = callouts::CalloutKind::from_str(t_.substr(c + 2, close - c - 2));
    std::size_t end = close + 1;
    if (end < le && t_[end] == '+') {
      co.fold = callouts::Fold::Open;
      ++end;
    } else if (end < le && t_[end] == '-') {
      co.fold = callouts::Fold::Collapsed;
      ++end;
    }
    co.title = std::string(text::trim(t_.substr(end, le - end)));
    // The start was checked above, but a protected range may begin later inside the marker or at
    // its fold sign, which drops the callout too. A range starting in the title does not matter.
    if (const Range* r = prot_.first_ending_after(c); r != nullptr && r->start < end) return;
    items_.emplace_back(ItemKind{std::move(co)}, c, end);
  }

  // Works backwards from the line end. In `text ^ab-1 ` the last blank is trimmed, the walk stops
  // behind the caret at 5, and the item is [5,10) with id `ab-1`. The caret must open the content
  // or follow a blank, so `x^2` is no block id.
  void block_id(std::size_t c, std::size_t le) {
    std::size_t e = le;
    while (e > c && (t_[e - 1] == ' ' || t_[e - 1] == '\t')) --e;
    if (e == c) return;
    std::size_t s = e;
    while (s > c && (ascii_alnum(t_[s - 1]) || t_[s - 1] == '-')) --s;
    if (s == e || s == 0 || t_[s - 1] != '^') return;
    const std::size_t caret = s - 1;
    if (!(caret == c || (caret > 0 && (t_[caret - 1] == ' ' || t_[caret - 1] == '\t')))) return;
    if (prot_.containing(caret) != nullptr) return;
    items_.emplace_back(ItemKind{ItemKind::BlockId{std::string(t_.substr(s, e - s))}}, caret, e);
  }

  // The wiki-link body from `from` on: the offset of the closing pair, or npos.
  std::size_t wiki_close(std::size_t from, std::size_t le) const {
    std::size_t q = from;
    while (q + 1 < le) {
      q = cm::find_first_of<'[', ']'>(t_, q, le - 1);
      if (q + 1 >= le) break;
      const char a = t_[q];
      // Single brackets are passed over, but another `[[` makes the search fail, so in `[[a [[b]]`
      // only the inner link is found, once the sweep gets there.
      if (a == t_[q + 1]) return a == ']' ? q : std::string_view::npos;
      ++q;
    }
    return std::string_view::npos;
  }

  // p moves only on success. After a failure the caller advances by one byte, so the `[[` of a
  // failed embed still gets its own try. An empty body is no link.
  bool wiki(std::size_t& p, std::size_t le, bool embed) {
    const std::size_t from = p + (embed ? 3 : 2);
    const std::size_t close = wiki_close(from, le);
    if (close == std::string_view::npos || close == from) return false;
    const std::string_view inner = t_.substr(from, close - from);
    links::LinkTarget lt = links::parse_link_target(inner);
    if (embed) {
      items_.emplace_back(ItemKind{ItemKind::Embed{std::move(lt.target), std::move(lt.subpath), std::move(lt.alias)}},
                            p, close + 2);
    } else {
      items_.emplace_back(ItemKind{ItemKind::WikiLink{std::move(lt.target), std::move(lt.subpath), std::move(lt.alias)}},
                            p, close + 2);
    }
    p = close + 2;
    return true;
  }

  // The first `==` after the opener closes, and the text between must be non-empty without white
  // space at either edge. On success p jumps behind the closer, so a tag inside a highlight yields
  // no item of its own.
  bool highlight(std::size_t& p, std::size_t le) {
    const std::size_t q = find_pair(t_, p + 2, le, '=');
    if (q == std::string_view::npos || q == p + 2) return false;
    const std::string_view inner = t_.substr(p + 2, q - p - 2);
    if (detail::white_space_at(t_, p + 2)) return false;
    // Last character of the inner text.
    std::size_t last = q - 1;
    while (last > p + 2 && (static_cast<unsigned char>(t_[last]) & 0xC0) == 0x80) --last;
    // last was moved back over UTF-8 continuation bytes because the white space check needs a
    // character's first byte.
    if (detail::white_space_at(t_, last)) return false;
    // A wiki link opening inside wins: the highlight is given up and the sweep reaches the
    // brackets by itself.
    if (inner.find("[[") != std::string_view::npos) return false;
    items_.emplace_back(ItemKind{ItemKind::Highlight{}}, p, q + 2);
    p = q + 2;
    return true;
  }

  bool tag(std::size_t& p, std::size_t le) {
    if (p > 0) {
      const char b = t_[p - 1];
      if (ascii_alnum(b) || b == '#' || b == '/' || b == '_') return false;
      // `&#x27;` is a character, not the tag `x27`.
      if (b == '&' && cm::scan_numeric_reference(t_.substr(0, le), p - 1).length != 0) return false;
    }
    std::size_t e = p + 1;
    bool meaningful = false;
    while (e < le && tag_char(t_[e])) {
      // `#2024` and `#1/2` are not tags. One character other than a digit or slash is enough, so
      // `#2024/q1` is.
      if (!((t_[e] >= '0' && t_[e] <= '9') || t_[e] == '/')) meaningful = true;
      ++e;
    }
    if (e == p + 1 || !meaningful) return false;
    items_.emplace_back(ItemKind{ItemKind::Tag{std::string(t_.substr(p + 1, e - p - 1))}}, p, e);
    p = e;
    return true;
  }

  void inline_scan(std::size_t ls, std::size_t le) {
    std::size_t p = ls;
    while (p < le) {
      if (const Range* r = cur_.containing(p)) {
        // A protected range may run over several lines. The cursor stays on it, so the next line's
        // sweep meets it again at once.
        if (r->end >= le) return;
        p = r->end;
        continue;
      }
      const char c = t_[p];
      const bool two = p + 1 < le;
      switch (c) {
        case '=':
          if (two && t_[p + 1] == '=' && highlight(p, le)) continue;
          ++p;
          continue;
        case '[':
          if (two && t_[p + 1] == '[' && wiki(p, le, false)) continue;
          ++p;
          continue;
        case '!':
          if (p + 2 < le && t_[p + 1] == '[' && t_[p + 2] == '[' && wiki(p, le, true)) continue;
          ++p;
          continue;
        case ']':
          if (two && t_[p + 1] == '(') {
            // Skipping the destination keeps the `#part` of `[t](#part)` from being taken for a
            // tag.
            p = detail::skip_link_dest(t_, p, le);
            continue;
          }
          ++p;
          continue;
        case '#':
          if (tag(p, le)) continue;
          ++p;
          continue;
        default: {
          const Range* ahead = cur_.ahead(p + 1);
          const std::size_t limit = ahead != nullptr && ahead->start < le ? ahead->start : le;
          // The characters searched for are those with a case above, so a new case needs its
          // character added here or it will be jumped over.
          p = cm::find_first_of<'=', '[', '!', ']', '#'>(t_, p + 1, std::max(limit, p + 1));
          continue;
        }
      }
    }
  }
};

}  // namespace

std::size_t content_start(std::string_view text, std::size_t line_start, std::size_t line_end) {
  // Offsets that are out of range, reversed or inside a character give line_start back, since the
  // marker loop reads bytes without checking its bounds against the text.
  if (line_end > text.size() || line_start > line_end || !text::is_char_boundary(text, line_start) ||
      !text::is_char_boundary(text, line_end)) {
    return line_start;
  }
  return detail::content_start_ex(text, line_start, line_end, nullptr);
}

std::vector<Item> line_pass(std::string_view text, const math_scan::Covered& protected_ranges) {
  std::vector<Item> out;
  LinePass(text, protected_ranges, out).run();
  return out;
}

}  // namespace scan

namespace detail {
void line_pass_into(std::string_view text, const math_scan::Covered& protected_ranges, std::vector<Item>& out) {
  // LinePass lives in an unnamed namespace, so this entry has to be defined in the same file,
  // after the class.
  scan::LinePass(text, protected_ranges, out).run();
}
}  // namespace detail

namespace scan {

}  // namespace scan
}  // namespace markdown::scanning
