/*
 * Cuts query text into a flat list of pieces, each a string with a negation flag, and leaves their
 * meaning to the query parser. One loop moves a cursor over the text and handles white space,
 * quotes, groups, minus signs and words in turn. A group is cut out and scanned recursively, and
 * its pieces join the same list, so no nesting remains in the result.
 */
#include "index/search/scan.hpp"

#include "index/search/tokenize.hpp"
#include "text/unicode.hpp"

namespace vt::index::search::scan {

namespace {

using error::Error;

// The character at `pos` and its length; ill-formed bytes count as one.
tokenize::detail::Step char_at(std::string_view s, std::size_t pos) {
  unsigned char b = static_cast<unsigned char>(s[pos]);
  if (b < 0x80) return {static_cast<char32_t>(b), 1};
  return tokenize::detail::step(s, pos);
}

}  // namespace

// The cursor must stand just past the opening parenthesis, hence the starting depth of 1; on
// success it ends past the matching one. For "a (b) c) d" the depth runs 1, 2, 1, 0 and the result
// is "a (b) c".
std::expected<std::string, Error> scan_group(Cursor& c) {
  std::size_t depth = 1;
  std::size_t begin = c.pos;
  while (c.pos < c.text.size()) {
    char ch = c.text[c.pos];
    if (ch == '(') {
      ++depth;
    } else if (ch == ')') {
      if (--depth == 0) {
        std::string inner(c.text.substr(begin, c.pos - begin));
        ++c.pos;
        return inner;
      }
    }
    ++c.pos;
  }
  return std::unexpected(Error::invalid_query("unterminated parenthesis"));
}

std::expected<void, Error> push_group(std::vector<Piece>& pieces, std::string_view inner, std::size_t depth,
                                      bool negated) {
  auto inner_pieces = scan_chunk(inner, depth + 1);
  if (!inner_pieces) return std::unexpected(std::move(inner_pieces.error()));
  for (Piece& p : *inner_pieces) {
    // A minus before the group reaches each piece in it: "-(a b)" negates both a and b.
    p.negated = p.negated || negated;
    pieces.push_back(std::move(p));
  }
  return {};
}

std::expected<std::vector<Piece>, Error> scan_chunk(std::string_view text, std::size_t depth) {
  // Bounds the recursion through push_group; the top level is depth 0.
  if (depth > MAX_GROUP_DEPTH) return std::unexpected(Error::invalid_query("too many nested groups"));
  std::vector<Piece> pieces;
  // Set by a minus and held, across white space too, until the next quote, group or word takes it.
  bool pending = false;
  Cursor c{text, 0};
  const std::size_t n = text.size();
  while (true) {
    if (c.pos >= n) {
      if (pending) return std::unexpected(Error::invalid_query("negation without a term"));
      return pieces;
    }
    auto st = char_at(text, c.pos);
    if (text::is_white_space(st.cp) || st.cp == U')') {
      c.pos += st.len;
      continue;
    }
    if (st.cp == U'"') {
      std::size_t close = text.find('"', c.pos + 1);
      if (close == std::string_view::npos) return std::unexpected(Error::unterminated_quote());
      pieces.push_back(Piece{pending, std::string(text.substr(c.pos + 1, close - c.pos - 1))});
      pending = false;
      c.pos = close + 1;
      continue;
    }
    if (st.cp == U'(') {
      ++c.pos;
      auto inner = scan_group(c);
      if (!inner) return std::unexpected(std::move(inner.error()));
      if (auto r = push_group(pieces, *inner, depth, pending); !r) return std::unexpected(std::move(r.error()));
      pending = false;
      continue;
    }
    // Seen only where a piece could start; inside a word the minus is an ordinary character, so
    // "foo-bar" stays whole.
    if (st.cp == U'-') {
      if (pending) return std::unexpected(Error::invalid_query("double negation"));
      pending = true;
      ++c.pos;
      continue;
    }
    // A word: up to white space (consumed), a double quote or `)` (left for
    // the loop above), or the end.
    std::string word;
    // The first character is never one that ends a word, so each pass takes at least one character
    // and the outer loop advances.
    while (c.pos < n) {
      auto w = char_at(text, c.pos);
      if (text::is_white_space(w.cp)) {
        c.pos += w.len;
        break;
      }
      if (w.cp == U'"' || w.cp == U')') break;
      // Keeps a field's argument in one piece, spaces and parentheses included: "tag:(a b)" is not
      // split. It runs to the first closing parenthesis, without counting nested ones.
      if (w.cp == U'(' && !word.empty() && word.back() == ':') {
        std::size_t close = text.find(')', c.pos + 1);
        if (close == std::string_view::npos) return std::unexpected(Error::invalid_query("unterminated parenthesis"));
        word.append(text.substr(c.pos, close + 1 - c.pos));
        c.pos = close + 1;
        continue;
      }
      word.append(text.substr(c.pos, w.len));
      c.pos += w.len;
    }
    pieces.push_back(Piece{pending, std::move(word)});
    pending = false;
  }
}

}  // namespace vt::index::search::scan
