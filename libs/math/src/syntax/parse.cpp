/*
 * Drives the parse of a math string into a single Row node. parse limits the length, decodes the
 * source and runs Parser::seq, which collects nodes until a terminator that its mode recognises.
 * Each item comes from cmds::atom, and attach_scripts then folds any following primes, `^` and `_`
 * into the last node. seq leaves pos on the terminator and records the reason in stop, so the
 * caller must check and consume it before reading on.
 */
#include "math/syntax/parse.hpp"

#include <utility>

#include "parser.hpp"

namespace math::syntax::parse {
namespace {

using ast::Atom;
using ast::Face;
using ast::Node;

bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

std::string char_text(char32_t c) {
  std::string s;
  detail::append_utf8(s, c);
  return s;
}

constexpr char32_t kPrime = 0x2032;

}  // namespace

// Gives the glyph for a character typed directly, with some replaced by their math form: `-`
// becomes 0x2212 and `*` becomes 0x2217. Letters are italic and digits upright. Other characters,
// including non-ASCII ones, give nullopt, which atom turns into an error.
std::optional<symbols::GlyphSpec> plain_glyph(char32_t ch) {
  switch (ch) {
    case U'!': case U')': case U']': case U'}': return symbols::GlyphSpec{ch, Atom::Close, Face::Roman};
    case U'(': case U'[': case U'{': return symbols::GlyphSpec{ch, Atom::Open, Face::Roman};
    case U'*': return symbols::GlyphSpec{0x2217, Atom::Bin, Face::Symbol};
    case U'+': return symbols::GlyphSpec{ch, Atom::Bin, Face::Roman};
    case U',': case U':': case U';': return symbols::GlyphSpec{ch, Atom::Punct, Face::Roman};
    case U'-': return symbols::GlyphSpec{0x2212, Atom::Bin, Face::Symbol};
    case U'.': case U'/': return symbols::GlyphSpec{ch, Atom::Ord, Face::Roman};
    case U'<': case U'=': case U'>': return symbols::GlyphSpec{ch, Atom::Rel, Face::Roman};
    case U'|': return symbols::GlyphSpec{0x2223, Atom::Ord, Face::Symbol};
    default: break;
  }
  if (is_ascii_letter(ch)) return symbols::GlyphSpec{ch, Atom::Ord, Face::Italic};
  if (ch >= U'0' && ch <= U'9') return symbols::GlyphSpec{ch, Atom::Ord, Face::Roman};
  return std::nullopt;
}

std::string Parser::letters_at(std::size_t ahead) const {
  std::string name;
  // Takes the longest run of letters, so comparing the result with `right` does not match
  // `\rightarrow`.
  for (std::size_t i = pos + ahead; i < chars.size() && is_ascii_letter(chars[i].ch); ++i)
    name.push_back(static_cast<char>(chars[i].ch));
  return name;
}

Result<std::vector<Node>> Parser::seq(Mode mode) {
  std::vector<Node> nodes;
  while (!at_end()) {
    const char32_t c = chars[pos].ch;
    const std::size_t at = chars[pos].at;
    switch (c) {
      case U'&':
        if (mode == Mode::Cell) {
          stop = Stop::CellEnd;
          return nodes;
        }
        return std::unexpected(error::Error::unexpected("&", at));
      case U'\'':
      case U'^':
      case U'_':
        // Reached when a script opens the list or follows skipped spaces; `x ^2` still attaches
        // the 2 to x.
        if (auto r = attach_scripts(nodes); !r) return std::unexpected(std::move(r.error()));
        continue;
      case U'\\': {
        if (mode == Mode::Cell) {
          // A double backslash ends a row only in Cell mode. Elsewhere it goes on to atom, which
          // reports an unknown command.
          if (peek(1) == U'\\' && has(1)) {
            stop = Stop::RowEnd;
            return nodes;
          }
          if (letters_at(1) == "end") {
            stop = Stop::End;
            return nodes;
          }
        }
        if (mode == Mode::LeftRight && letters_at(1) == "right") {
          stop = Stop::Right;
          return nodes;
        }
        break;
      }
      case U']':
        if (mode == Mode::Bracket) {
          stop = Stop::Closed;
          return nodes;
        }
        break;
      case U'}':
        if (mode == Mode::Group) {
          stop = Stop::Closed;
          return nodes;
        }
        return std::unexpected(error::Error::unexpected("}", at));
      default: break;
    }
    auto node = cmds::atom(*this, c, at);
    if (!node) return std::unexpected(std::move(node.error()));
    if (!*node) {
      // atom does not move past a skipped character, so without this step the loop would never
      // advance.
      ++pos;
      continue;
    }
    nodes.push_back(std::move(**node));
    if (auto r = attach_scripts(nodes); !r) return std::unexpected(std::move(r.error()));
  }
  stop = Stop::Eof;
  return nodes;
}

Result<Node> Parser::group(std::size_t at) {
  NestingGuard guard(*this);
  if (guard.too_deep()) return std::unexpected(error::Error::too_deep(at));
  // depth counts only braces and environments, whereas the guard above counts every nested atom
  // and group, so the two limits are checked separately.
  if (++depth > kMaxGroupDepth) return std::unexpected(error::Error::too_deep(at));
  auto nodes = seq(Mode::Group);
  --depth;
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  if (at_end() || chars[pos].ch != U'}') return std::unexpected(error::Error::unbalanced_brace(at));
  ++pos;
  return ast::Row{std::move(*nodes)};
}

Result<void> Parser::attach_scripts(std::vector<Node>& nodes) {
  while (!at_end()) {
    const char32_t c = chars[pos].ch;
    const std::size_t at = chars[pos].at;
    if (c != U'\'' && c != U'^' && c != U'_') break;
    ++pos;
    Node script;
    if (c == U'\'') {
      script = ast::Glyph{kPrime, Atom::Ord, Face::Roman};
    } else {
      skip_spaces();
      if (at_end()) return std::unexpected(error::Error::unexpected("missing script argument", at));
      const char32_t d = chars[pos].ch;
      const std::size_t d_at = chars[pos].at;
      if (d == U'{') {
        ++pos;
        auto g = group(d_at);
        if (!g) return std::unexpected(std::move(g.error()));
        script = std::move(*g);
      } else if (d == U'^' || d == U'_' || d == U'\'') {
        return std::unexpected(error::Error::double_script(d_at));
      } else {
        // An unbraced script is one item: `x^12` raises only the 1, while `x^\frac12` raises the
        // whole fraction.
        auto a = cmds::atom(*this, d, d_at);
        if (!a) return std::unexpected(std::move(a.error()));
        if (!*a) return std::unexpected(error::Error::unexpected("missing script argument", d_at));
        script = std::move(**a);
      }
    }

    // A script with nothing before it gets an empty row as its base.
    if (nodes.empty()) nodes.emplace_back(ast::Row{});
    // An existing Scripts node is reused, so `x_1^2` becomes one node with both slots filled. In
    // `{x^2}^3` the last node is a Row, so it is wrapped as a new base.
    if (!nodes.back().get_if<ast::Scripts>()) {
      Node base = std::move(nodes.back());
      nodes.back() = ast::Scripts{std::move(base), {}, {}};
    }
    auto& s = *nodes.back().get_if<ast::Scripts>();
    if (c == U'\'') {
      // Primes share the superscript slot and add up. For `f''` the first prime fills the slot and
      // the second turns it into a row of two; `f^2'` gives a row of 2 and a prime.
      if (!s.sup) {
        s.sup = std::move(script);
      } else if (auto* row = s.sup->get_if<ast::Row>()) {
        row->items.push_back(std::move(script));
      } else {
        ast::Row joined;
        joined.items.push_back(std::move(*s.sup));
        joined.items.push_back(std::move(script));
        s.sup = Node(std::move(joined));
      }
    } else {
      ast::Owned& slot = (c == U'^') ? s.sup : s.sub;
      // Unlike primes, a second `^` or `_` is refused, so `x^a^b` fails, and so does `f'^2`
      // because the prime already holds the slot.
      if (slot) return std::unexpected(error::Error::double_script(at));
      slot = std::move(script);
    }
  }
  return {};
}

std::expected<Node, error::Error> parse(std::string_view src) {
  const std::size_t n = detail::count_chars(src);
  // The length is checked before decoding, so an oversized source never fills the character
  // vector.
  if (n > kMaxChars) return std::unexpected(error::Error::too_long(n));
  Parser p;
  p.chars = detail::decode_source(src);
  p.end_byte = src.size();
  auto nodes = p.seq(Mode::Group);
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  // Group mode also stops at a `}`, which at the top level has no matching `{`, so leftover input
  // is an error. An empty source passes and gives an empty row.
  if (!p.at_end()) {
    const auto& first = p.chars[p.pos];
    std::string text = first.ch == U'\\' ? "\\" + p.letters_at(1) : char_text(first.ch);
    return std::unexpected(error::Error::unexpected(std::move(text), first.at));
  }
  return ast::Row{std::move(*nodes)};
}

}  // namespace math::syntax::parse
