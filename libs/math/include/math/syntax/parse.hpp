// The parser of a LaTeX math subset into a syntax tree.
//
// `parse` is a pure function: it either returns the whole tree or the first
// error met, never a partial tree. It accepts any bytes (ill-formed UTF-8 is
// read as U+FFFD, which no rule accepts) and is bounded: at most
// `kMaxChars` characters, `kMaxGroupDepth` open brace groups and
// environments, and `kMaxNesting` nested constructs of any kind (braced or
// not), so neither the parser nor a layout of its tree can exhaust the stack.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>

#include "math/error.hpp"
#include "math/syntax/ast.hpp"
#include "math/syntax/symbols.hpp"

namespace math::syntax::parse {

inline constexpr std::size_t kMaxChars = 20000;
inline constexpr int kMaxGroupDepth = 64;
// Every atom read and every brace group opened inside another counts one
// level, so `\sqrt\sqrt x` is three levels and `{{x}}` five.
inline constexpr int kMaxNesting = 256;

// The root is always a `Row` of the top-level nodes.
std::expected<ast::Node, error::Error> parse(std::string_view src);

// How a source character outside a command is drawn, if it may appear at all.
std::optional<symbols::GlyphSpec> plain_glyph(char32_t ch);

}  // namespace math::syntax::parse
