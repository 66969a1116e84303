// The parser's state and the routines that share it. Private to the library.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "math/error.hpp"
#include "math/syntax/ast.hpp"
#include "math/syntax/parse.hpp"
#include "utf8_chars.hpp"

namespace math::syntax::parse {

enum class Mode { Group, Cell, LeftRight, Bracket };
enum class Stop { Closed, CellEnd, RowEnd, End, Right, Eof };

template <class T>
using Result = std::expected<T, error::Error>;

struct Parser {
  std::vector<detail::SourceChar> chars;
  std::size_t pos = 0;
  int depth = 0;       // open brace groups and environments
  int left_depth = 0;  // `\left` bodies being read
  int nesting = 0;     // nested atoms and groups of any kind
  Stop stop = Stop::Eof;

  bool at_end() const { return pos >= chars.size(); }
  char32_t peek(std::size_t ahead = 0) const {
    return pos + ahead < chars.size() ? chars[pos + ahead].ch : char32_t{0};
  }
  bool has(std::size_t ahead) const { return pos + ahead < chars.size(); }
  // Byte offset of the next character, or of the end of the source.
  std::size_t byte() const { return at_end() ? end_byte : chars[pos].at; }
  void skip_spaces() {
    while (!at_end() && chars[pos].ch == U' ') ++pos;
  }
  // The ASCII letters starting `ahead` characters after `pos`, without consuming.
  std::string letters_at(std::size_t ahead) const;

  Result<std::vector<ast::Node>> seq(Mode mode);
  // `at`: byte of the `{` just consumed.
  Result<ast::Node> group(std::size_t at);
  Result<void> attach_scripts(std::vector<ast::Node>& nodes);

  std::size_t end_byte = 0;
};

// Counts one nesting level for as long as it lives.
class NestingGuard {
 public:
  explicit NestingGuard(Parser& p) : p_(p) { ++p_.nesting; }
  ~NestingGuard() { --p_.nesting; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
  bool too_deep() const { return p_.nesting > kMaxNesting; }

 private:
  Parser& p_;
};

}  // namespace math::syntax::parse

namespace math::syntax::cmds {

using parse::Parser;
using parse::Result;

// One item starting with `ch` at byte `at`; absent for a skipped character
// (which the caller steps over).
Result<std::optional<ast::Node>> atom(Parser& p, char32_t ch, std::size_t at);
Result<ast::Node> arg(Parser& p, std::size_t at);
Result<std::optional<ast::Node>> bracket_arg(Parser& p);
Result<std::string> text_arg(Parser& p, std::size_t at);
Result<ast::Node> left_right(Parser& p, std::string_view name, std::size_t at);
Result<std::optional<char32_t>> read_delim(Parser& p, std::size_t at);
void recolor(ast::Node& node, ast::Face face);

}  // namespace math::syntax::cmds

namespace math::syntax::envs {

// `at`: byte of the `\begin` backslash; the name `begin` is consumed.
parse::Result<ast::Node> environment(parse::Parser& p, std::size_t at);
// Reads `{name}` after skipping letters; gives the name and the byte of `{`.
struct EnvName {
  std::string name;
  std::size_t brace;
};
parse::Result<EnvName> env_name(parse::Parser& p, std::size_t at, std::string_view literal);

}  // namespace math::syntax::envs
