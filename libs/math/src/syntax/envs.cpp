/*
 * Reads a `\begin{name}` ... `\end{name}` block into a Matrix node. environment looks up the name,
 * then calls Parser::seq once per cell and lets p.stop decide whether to add a cell, add a row or
 * finish. env_name reads the braced name at both ends, and the two must match.
 */
#include <utility>

#include "math/syntax/symbols.hpp"
#include "parser.hpp"

namespace math::syntax::envs {
namespace {

bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

}  // namespace

using error::Error;
using parse::Mode;
using parse::Result;
using parse::Stop;

// After `\begin` the command name is already consumed, but after `\end` only the backslash is, so
// leading letters are skipped. Spaces before the `{` are not accepted.
Result<EnvName> env_name(parse::Parser& p, std::size_t at, std::string_view literal) {
  while (!p.at_end() && is_ascii_letter(p.chars[p.pos].ch)) ++p.pos;
  if (p.at_end() || p.chars[p.pos].ch != U'{') {
    const std::size_t where = p.at_end() ? at : p.chars[p.pos].at;
    return std::unexpected(Error::unexpected(std::string(literal) + " environment name", where));
  }
  EnvName out{{}, p.chars[p.pos].at};
  ++p.pos;
  while (!p.at_end() && p.chars[p.pos].ch != U'}') {
    detail::append_utf8(out.name, p.chars[p.pos].ch);
    ++p.pos;
  }
  if (p.at_end()) return std::unexpected(Error::unbalanced_brace(out.brace));
  ++p.pos;
  return out;
}

Result<ast::Node> environment(parse::Parser& p, std::size_t at) {
  auto begin = env_name(p, at, "\\begin");
  if (!begin) return std::unexpected(std::move(begin.error()));
  const auto kind = symbols::lookup_env(begin->name);
  if (!kind) return std::unexpected(Error::unknown_command(begin->name, at));
  if (++p.depth > parse::kMaxGroupDepth) return std::unexpected(Error::too_deep(begin->brace));

  ast::Matrix m;
  m.kind = *kind;
  m.rows.emplace_back();
  for (;;) {
    auto cell = p.seq(Mode::Cell);
    if (!cell) return std::unexpected(std::move(cell.error()));
    // Each pass adds one cell, even an empty one. `a&b\\c` gives rows of two cells and one, so row
    // lengths may differ.
    m.rows.back().emplace_back(ast::Row{std::move(*cell)});
    if (p.stop == Stop::CellEnd) {
      ++p.pos;
    } else if (p.stop == Stop::RowEnd) {
      p.pos += 2;
      m.rows.emplace_back();
    } else {
      break;
    }
  }
  --p.depth;
  // The loop also breaks at the end of the source, where there is no `\end` to read.
  if (p.stop != Stop::End) return std::unexpected(Error::unbalanced_brace(begin->brace));
  const std::size_t end_at = p.chars[p.pos].at;
  ++p.pos;
  auto end = env_name(p, end_at, "\\end");
  if (!end) return std::unexpected(std::move(end.error()));
  if (end->name != begin->name)
    return std::unexpected(Error::env_mismatch(std::move(begin->name), std::move(end->name), end_at));
  return ast::Node(std::move(m));
}

}  // namespace math::syntax::envs
