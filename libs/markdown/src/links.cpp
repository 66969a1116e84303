/*
 * Splits the inside of a link into target, subpath and alias, decides whether a destination is
 * internal, and reduces a heading to plain anchor text. An anchor takes one of two paths: text
 * with no Markdown syntax goes straight to the word joiner, while other text is parsed and its
 * text and code events are fed to the same joiner, so both follow one white-space rule. Nothing is
 * remembered between calls here; a caller with many headings passes in a parser to be reused.
 */
#include "markdown/links.hpp"

#include "commonmark/commonmark.hpp"
#include "links_detail.hpp"
#include "commonmark/syntax.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace markdown::links {

// The alias is cut off at the first bar before the first hash is looked for, so a hash in the
// alias stays there: `a#b|c#d` gives target `a`, subpath `b` and alias `c#d`.
LinkTarget parse_link_target(std::string_view inner) {
  LinkTarget out;
  std::string_view link = inner;
  if (const std::size_t bar = inner.find('|'); bar != std::string_view::npos) {
    out.alias = std::string(inner.substr(bar + 1));
    // An escaped bar, as in a table cell, leaves its backslash at the end of the link part; it is
    // stripped so that `a\|b` still has the target `a`.
    link = inner.substr(0, bar);
    while (!link.empty() && link.back() == '\\') link.remove_suffix(1);
  }
  if (const std::size_t hash = link.find('#'); hash != std::string_view::npos) {
    out.subpath = std::string(link.substr(hash + 1));
    link = link.substr(0, hash);
  }
  out.target = std::string(link);
  return out;
}

bool is_internal_dest(std::string_view dest) {
  if (dest.size() > 1 && dest[0] == '/' && dest[1] == '/') return false;
  // An `@` counts only ahead of the first `#`, `/` or `?`: `me@host` is external, `dir/me@host` is
  // not.
  const std::size_t cut = dest.find_first_of("#/?");
  const std::string_view prefix = dest.substr(0, cut);
  if (prefix.find('@') != std::string_view::npos) return false;
  const std::size_t colon = dest.find(':');
  // A colon makes the destination external only when all before it has the form of a URL scheme.
  // `mailto:x` does; `my note: a` has a space before the colon and `12:30` begins with a digit, so
  // both stay internal.
  if (colon != std::string_view::npos && colon > 0 && cm::is_ascii_alpha(dest[0])) {
    bool scheme = true;
    for (std::size_t i = 0; i < colon; ++i) {
      const char c = dest[i];
      if (!(cm::is_ascii_alnum(c) || c == '+' || c == '-' || c == '.')) {
        scheme = false;
        break;
      }
    }
    if (scheme) return false;
  }
  return true;
}

void push_words(std::string& out, std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    // Skip white space.
    while (i < n) {
      const auto b = static_cast<unsigned char>(s[i]);
      if (b < 0x80) {
        if (!(b == ' ' || (b >= 0x09 && b <= 0x0D))) break;
        ++i;
      } else {
        const cm::Char c = cm::char_at(s, i);
        if (!text::is_white_space(c.cp)) break;
        i += c.len;
      }
    }
    if (i >= n) break;
    const std::size_t w = i;
    while (i < n) {
      const auto b = static_cast<unsigned char>(s[i]);
      if (b < 0x80) {
        if (b == ' ' || (b >= 0x09 && b <= 0x0D)) break;
        ++i;
      } else {
        const cm::Char c = cm::char_at(s, i);
        if (text::is_white_space(c.cp)) break;
        i += c.len;
      }
    }
    // The space also parts words from two calls: `foo` and then `bar` gives `foo bar`.
    if (!out.empty() && out.back() != ' ') out.push_back(' ');
    out.append(s.substr(w, i - w));
  }
}

namespace {
// Texts without any Markdown syntax read the same with or without a parse.
bool is_plain(std::string_view s) {
  // A leading digit could begin an ordered list and a leading blank an indented code block, so
  // both go to the parser. Empty text counts as plain.
  if (s.empty() || cm::is_ascii_digit(s[0]) || s[0] == ' ' || s[0] == '\t') return s.empty();
  for (const char c : s) {
    switch (c) {
      case '\\': case '`': case '*': case '_': case '[': case ']': case '<': case '&': case '!': case '#':
      case '>': case '-': case '+': case '=': case '~': case '|': case '$': case '\n': case '\r': case '\t':
        return false;
      default: break;
    }
  }
  return true;
}
}  // namespace

std::string anchor(std::string_view heading) {
  std::optional<cm::Parser> parser;
  return anchor_with(parser, heading);
}

std::string anchor_with(std::optional<cm::Parser>& parser, std::string_view heading) {
  std::string out;
  out.reserve(heading.size());
  if (is_plain(heading)) {
    push_words(out, heading);
    return out;
  }
  const cm::Options plain{.extensions = false};
  if (parser) parser->reset(heading, plain);
  else parser.emplace(heading, plain);
  cm::Event e;
  while (parser->next(e)) {
    // Other events add nothing, so link destinations and raw HTML stay out of the anchor.
    if (e.kind == cm::EventKind::Text || e.kind == cm::EventKind::Code) push_words(out, e.text);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace markdown::links
