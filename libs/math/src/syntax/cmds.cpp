/*
 * Turns one item of math source (a character, a brace group or a backslash command) into a syntax
 * tree node. Parser::seq, attach_scripts and arg enter through atom, which tries the symbol,
 * delimiter and operator tables and leaves other command names to structural. That reads operands
 * through arg, bracket_arg or text_arg, which may lead back into atom or Parser::seq, so the
 * routines recurse over one shared Parser and each goes on from where the last left pos. An Error
 * is handed up unchanged and ends the parse. Font commands parse their argument first and then
 * rewrite the finished tree with recolor.
 */
#include <utility>

#include "math/syntax/parse.hpp"
#include "math/syntax/symbols.hpp"
#include "parser.hpp"

namespace math::syntax::cmds {
namespace {

using ast::Atom;
using ast::Face;
using ast::Node;
using error::Error;

bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

std::string char_text(char32_t c) {
  std::string s;
  detail::append_utf8(s, c);
  return s;
}

Node glyph_node(const symbols::GlyphSpec& g) { return ast::Glyph{g.ch, g.cls, g.face}; }

// Characters a symbol-table name may stand for after `\left` or `\right`.
bool is_delim_char(char32_t c) {
  // read_delim also tests the character after a backslash with this, which is how `\{` and `\}`
  // pass. Among symbol names, `\vert` (0x2223) and `\Vert` (0x2016) pass while `\alpha` (0x03B1)
  // does not.
  return c == U'{' || c == U'}' || c == 0x2016 || c == 0x2223 || (c >= 0x2308 && c <= 0x230B) || c == 0x27E8 ||
         c == 0x27E9;
}

// The numerator must be read first, since each call to arg moves p.pos past what it took. An
// unbraced argument is a single item, so `\frac12` gives 1 over 2.
Result<Node> two_args_frac(Parser& p, std::size_t at, ast::FracStyle style) {
  auto num = arg(p, at);
  if (!num) return std::unexpected(std::move(num.error()));
  auto den = arg(p, at);
  if (!den) return std::unexpected(std::move(den.error()));
  return ast::Frac{std::move(*num), std::move(*den), style};
}

std::optional<Face> font_face(std::string_view name) {
  if (name == "mathrm") return Face::Roman;
  if (name == "mathit") return Face::Italic;
  if (name == "mathbf") return Face::Bold;
  if (name == "mathbfit") return Face::BoldItalic;
  if (name == "mathbb") return Face::Blackboard;
  if (name == "mathcal") return Face::Calligraphic;
  if (name == "mathscr") return Face::Script;
  return std::nullopt;
}

// The commands that build structure; `at` is the backslash.
Result<std::optional<Node>> structural(Parser& p, const std::string& name, std::size_t at) {
  // A name gets here only after the symbol, delimiter and operator tables have missed, so an entry
  // added to one of them hides a command of the same name below. p.pos is already past the name.
  if (name == "quad") return Node(ast::Space{1.0f});
  if (name == "qquad") return Node(ast::Space{2.0f});
  if (name == "frac") return two_args_frac(p, at, ast::FracStyle::Auto);
  if (name == "dfrac") return two_args_frac(p, at, ast::FracStyle::Display);
  if (name == "tfrac") return two_args_frac(p, at, ast::FracStyle::Text);
  if (name == "sqrt") {
    // The index stands before the body in the source, so it is read first: `\sqrt[3]{x}` has index
    // 3 and body x. Without a `[` the index stays empty.
    auto index = bracket_arg(p);
    if (!index) return std::unexpected(std::move(index.error()));
    auto body = arg(p, at);
    if (!body) return std::unexpected(std::move(body.error()));
    ast::Sqrt s{std::move(*body), {}};
    if (*index) s.index = std::move(**index);
    return Node(std::move(s));
  }
  if (name == "binom") {
    auto a = arg(p, at);
    if (!a) return std::unexpected(std::move(a.error()));
    auto b = arg(p, at);
    if (!b) return std::unexpected(std::move(b.error()));
    // A binomial is stored as a pmatrix of two rows with one cell each, so `\binom{n}{k}` has n
    // above k and takes its round brackets from the matrix kind.
    ast::Matrix m;
    m.kind = ast::EnvKind::Pmatrix;
    m.rows.resize(2);
    m.rows[0].push_back(std::move(*a));
    m.rows[1].push_back(std::move(*b));
    return Node(std::move(m));
  }
  if (name == "bmod") {
    ast::Row r;
    r.items.emplace_back(ast::Space{2.0f / 9.0f});
    r.items.emplace_back(ast::OpName{"mod"});
    r.items.emplace_back(ast::Space{2.0f / 9.0f});
    return Node(std::move(r));
  }
  if (name == "pmod") {
    auto x = arg(p, at);
    if (!x) return std::unexpected(std::move(x.error()));
    ast::Row r;
    r.items.emplace_back(ast::Space{1.0f});
    // These brackets are ordinary glyphs in the row, not a LeftRight node. The gap before them
    // equals `\quad`, and the 5/18 after `mod` equals `\;`.
    r.items.emplace_back(ast::Glyph{U'(', Atom::Open, Face::Roman});
    r.items.emplace_back(ast::OpName{"mod"});
    r.items.emplace_back(ast::Space{5.0f / 18.0f});
    r.items.push_back(std::move(*x));
    r.items.emplace_back(ast::Glyph{U')', Atom::Close, Face::Roman});
    return Node(std::move(r));
  }
  if (name == "text" || name == "operatorname") {
    // Both commands want raw characters instead of parsed math, so spaces survive and `{` must
    // follow the name directly.
    auto t = text_arg(p, at);
    if (!t) return std::unexpected(std::move(t.error()));
    if (name == "text") return Node(ast::Text{std::move(*t)});
    return Node(ast::OpName{std::move(*t)});
  }
  if (auto mark = symbols::lookup_accent(name)) {
    auto body = arg(p, at);
    if (!body) return std::unexpected(std::move(body.error()));
    return Node(ast::Accent{std::move(*body), *mark});
  }
  // `\right` arrives here only when the seq that met it was not reading in LeftRight mode, for
  // example inside a brace group; left_right then rejects it.
  if (name == "left" || name == "right") {
    auto lr = left_right(p, name, at);
    if (!lr) return std::unexpected(std::move(lr.error()));
    return std::move(*lr);
  }
  if (name == "begin") {
    auto env = envs::environment(p, at);
    if (!env) return std::unexpected(std::move(env.error()));
    return std::move(*env);
  }
  if (auto face = font_face(name)) {
    auto body = arg(p, at);
    if (!body) return std::unexpected(std::move(body.error()));
    // Faces are applied to the finished tree, so the parser carries no current font. The outer of
    // two nested commands runs last and wins: in `\mathbf{\mathrm{x}}` the x ends up Bold.
    recolor(*body, *face);
    return std::move(*body);
  }
  if (name == "xrightarrow") {
    auto x = arg(p, at);
    if (!x) return std::unexpected(std::move(x.error()));
    // The argument becomes a script of the arrow. A script written after the command lands in this
    // same node, because attach_scripts reuses a Scripts node at the end of the list.
    return Node(ast::Scripts{Node(ast::Glyph{0x2192, Atom::Op, Face::Roman}), {}, std::move(*x)});
  }
  return std::unexpected(Error::unknown_command(name, at));
}

char32_t blackboard(char32_t c) {
  // Unicode encodes these seven capitals in another block and reserves their places in the 0x1D538
  // run, so they must be caught before the range formula. C would otherwise become 0x1D538 + 2 =
  // 0x1D53A, an unassigned code point.
  switch (c) {
    case U'C': return 0x2102;
    case U'H': return 0x210D;
    case U'N': return 0x2115;
    case U'P': return 0x2119;
    case U'Q': return 0x211A;
    case U'R': return 0x211D;
    case U'Z': return 0x2124;
    default: break;
  }
  if (c >= U'A' && c <= U'Z') return 0x1D538 + (c - U'A');
  if (c >= U'a' && c <= U'z') return 0x1D552 + (c - U'a');
  if (c >= U'0' && c <= U'9') return 0x1D7D8 + (c - U'0');
  // Other characters pass through, so a letter already converted, such as 0x211D, is not shifted
  // again.
  return c;
}

void recolor_owned(ast::Owned& child, Face face) {
  // Optional parts such as a root's index or a missing script are empty here and must not be
  // dereferenced.
  if (child) recolor(*child, face);
}

}  // namespace

Result<std::optional<Node>> atom(Parser& p, char32_t ch, std::size_t at) {
  // Commands nest without braces, as in `\sqrt\sqrt x`, where p.depth does not rise. The guard
  // counts those levels too and so bounds the recursion.
  parse::NestingGuard guard(p);
  if (guard.too_deep()) return std::unexpected(Error::too_deep(at));
  // p.pos is left on the skipped character: seq steps over it, while arg and attach_scripts report
  // a missing argument.
  if (ch == U' ' || ch == U'~') return std::optional<Node>{};
  if (ch == U'{') {
    ++p.pos;
    auto g = p.group(at);
    if (!g) return std::unexpected(std::move(g.error()));
    return std::move(*g);
  }
  if (ch == U'\\') {
    ++p.pos;
    if (p.at_end()) return std::unexpected(Error::unexpected("lone backslash", at));
    const char32_t next = p.chars[p.pos].ch;
    if (!is_ascii_letter(next)) {
      ++p.pos;
      switch (next) {
        // Widths are in units of `\quad`, which is 1.0. In eighteenths, `\!` is -3, `\,` is 3,
        // `\:` is 4 and `\;` is 5.
        case U' ': return Node(ast::Space{1.0f / 3.0f});
        case U'!': return Node(ast::Space{-1.0f / 6.0f});
        case U',': return Node(ast::Space{1.0f / 6.0f});
        case U':': return Node(ast::Space{2.0f / 9.0f});
        case U';': return Node(ast::Space{5.0f / 18.0f});
        case U'{': return Node(ast::Glyph{U'{', Atom::Open, Face::Roman});
        case U'}': return Node(ast::Glyph{U'}', Atom::Close, Face::Roman});
        default: break;
      }
      if (auto g = parse::plain_glyph(next)) return glyph_node(*g);
      return std::unexpected(Error::unknown_command(char_text(next), at));
    }
    std::string name = p.letters_at(0);
    // The name holds ASCII letters only, so its byte length equals the number of characters to
    // skip.
    p.pos += name.size();
    if (auto g = symbols::lookup_symbol(name)) return glyph_node(*g);
    if (auto g = symbols::lookup_delim(name)) {
      // Names such as `\langle` are glyphs only inside a `\left` body. Right after `\left` or
      // `\right` they are read by read_delim and never reach this test.
      if (p.left_depth > 0) return glyph_node(*g);
      return std::unexpected(Error::unexpected("\\" + name + " outside \\left..\\right", at));
    }
    if (symbols::is_operator_name(name)) return Node(ast::OpName{name});
    return structural(p, name, at);
  }
  if (auto g = parse::plain_glyph(ch)) {
    ++p.pos;
    return glyph_node(*g);
  }
  return std::unexpected(Error::unexpected(char_text(ch), at));
}

// Reads one operand, either a brace group or a single item, which may itself be a command with
// operands: `\sqrt\frac12` takes the whole fraction. `at` is used only when the source ends before
// an operand starts.
Result<Node> arg(Parser& p, std::size_t at) {
  p.skip_spaces();
  if (p.at_end()) return std::unexpected(Error::unexpected("missing command argument", at));
  const char32_t c = p.chars[p.pos].ch;
  const std::size_t c_at = p.chars[p.pos].at;
  if (c == U'{') {
    ++p.pos;
    return p.group(c_at);
  }
  auto a = atom(p, c, c_at);
  if (!a) return std::unexpected(std::move(a.error()));
  // Spaces were skipped above, so this is reached by `~`, which produces no node.
  if (!*a) return std::unexpected(Error::unexpected("missing command argument", c_at));
  return std::move(**a);
}

Result<std::optional<Node>> bracket_arg(Parser& p) {
  p.skip_spaces();
  if (p.at_end() || p.chars[p.pos].ch != U'[') return std::optional<Node>{};
  const std::size_t open = p.chars[p.pos].at;
  ++p.pos;
  // The first `]` at this level closes the argument. A `]` inside braces is read in Group mode and
  // stays a glyph, so `\sqrt[{a[1]}]{x}` keeps its inner brackets.
  auto nodes = p.seq(parse::Mode::Bracket);
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  if (p.at_end() || p.chars[p.pos].ch != U']') return std::unexpected(Error::unbalanced_brace(open));
  ++p.pos;
  return Node(ast::Row{std::move(*nodes)});
}

Result<std::string> text_arg(Parser& p, std::size_t at) {
  if (p.at_end()) return std::unexpected(Error::unexpected("missing command argument", at));
  if (p.chars[p.pos].ch != U'{') return std::unexpected(Error::unexpected("missing command argument", p.chars[p.pos].at));
  const std::size_t open = p.chars[p.pos].at;
  ++p.pos;
  std::string text;
  // Counts inner braces, which stay in the text: `{a{b}c}` yields `a{b}c`. A backslash has no
  // special meaning here.
  std::size_t level = 0;
  while (!p.at_end()) {
    const char32_t c = p.chars[p.pos].ch;
    ++p.pos;
    if (c == U'}') {
      if (level == 0) return text;
      --level;
    } else if (c == U'{') {
      ++level;
    }
    detail::append_utf8(text, c);
  }
  return std::unexpected(Error::unbalanced_brace(open));
}

Result<std::optional<char32_t>> read_delim(Parser& p, std::size_t at) {
  p.skip_spaces();
  if (p.at_end()) return std::unexpected(Error::unexpected("missing delimiter", at));
  const char32_t c = p.chars[p.pos].ch;
  const std::size_t c_at = p.chars[p.pos].at;
  ++p.pos;
  switch (c) {
    // A dot stands for an invisible delimiter, returned as an empty optional; that is a success,
    // distinct from the error results.
    case U'.': return std::optional<char32_t>{};
    case U'(': case U')': case U'[': case U']': case U'{': case U'|': case U'}': return std::optional<char32_t>{c};
    default: break;
  }
  if (c == U'\\') {
    if (!p.at_end() && is_ascii_letter(p.chars[p.pos].ch)) {
      std::string name = p.letters_at(0);
      p.pos += name.size();
      if (auto g = symbols::lookup_delim(name)) return std::optional<char32_t>{g->ch};
      if (auto g = symbols::lookup_symbol(name); g && is_delim_char(g->ch)) return std::optional<char32_t>{g->ch};
      return std::unexpected(Error::unknown_command(std::move(name), c_at));
    }
    if (!p.at_end()) {
      const char32_t e = p.chars[p.pos].ch;
      if (e == U'|' || is_delim_char(e)) {
        ++p.pos;
        return std::optional<char32_t>{e};
      }
    }
    return std::unexpected(Error::unknown_command("\\", c_at));
  }
  return std::unexpected(Error::unexpected("bad delimiter " + char_text(c), c_at));
}

Result<Node> left_right(Parser& p, std::string_view name, std::size_t at) {
  if (name != "left") return std::unexpected(Error::unexpected("\\right outside \\left..\\right", at));
  auto left = read_delim(p, at);
  if (!left) return std::unexpected(std::move(left.error()));
  // A counter is used because `\left` bodies nest; leaving an inner one must not end the outer
  // one's permission for delimiter names.
  ++p.left_depth;
  auto body = p.seq(parse::Mode::LeftRight);
  --p.left_depth;
  if (!body) return std::unexpected(std::move(body.error()));
  // In this mode seq returns either at `\right` or at the end of the source, and only the first
  // leaves p.pos on a character that can be read below.
  if (p.stop != parse::Stop::Right) return std::unexpected(Error::left_without_right(at));
  const std::size_t right_at = p.chars[p.pos].at;
  p.pos += 1 + 5;  // the backslash and `right`
  auto right = read_delim(p, right_at);
  if (!right) return std::unexpected(std::move(right.error()));
  return ast::LeftRight{Node(ast::Row{std::move(*body)}), *left, *right};
}

void recolor(Node& node, Face face) {
  std::visit(
      [face](auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, ast::Row>) {
          for (auto& child : n.items) recolor(child, face);
        } else if constexpr (std::is_same_v<T, ast::Glyph>) {
          n.face = face;
          // A restyled glyph loses its operator or relation class, so the `+` in `\mathbf{+}`
          // becomes an ordinary atom.
          n.cls = Atom::Ord;
          if (face == Face::Blackboard) n.ch = blackboard(n.ch);
        } else if constexpr (std::is_same_v<T, ast::Frac>) {
          recolor_owned(n.num, face);
          recolor_owned(n.den, face);
        } else if constexpr (std::is_same_v<T, ast::Sqrt>) {
          recolor_owned(n.body, face);
          recolor_owned(n.index, face);
        } else if constexpr (std::is_same_v<T, ast::Scripts>) {
          recolor_owned(n.base, face);
          recolor_owned(n.sub, face);
          recolor_owned(n.sup, face);
        } else if constexpr (std::is_same_v<T, ast::Accent> || std::is_same_v<T, ast::LeftRight>) {
          // Only the body changes; the accent mark and the delimiters are not glyph nodes and stay
          // as they are.
          recolor_owned(n.body, face);
        } else if constexpr (std::is_same_v<T, ast::Matrix>) {
          for (auto& row : n.rows)
            for (auto& cell : row) recolor(cell, face);
        }
        // OpName, Text and Space keep their look.
      },
      node.v);
}

}  // namespace math::syntax::cmds
