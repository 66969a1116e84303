// The fixed vocabulary of the math parser and layout: symbol commands,
// delimiter names, accents, operator names, environments, plain source
// characters and face names.
//
// Every table is a compile-time constant; lookups compare whole names byte
// for byte, case-sensitively, and never fail (absence is `std::nullopt`).
#pragma once

#include <optional>
#include <string_view>

#include "math/syntax/ast.hpp"

namespace math::syntax::symbols {

struct GlyphSpec {
  char32_t ch;
  ast::Atom cls;
  ast::Face face;
};

// The 163 symbol commands (`alpha`, `leq`, `sum`, ...).
std::optional<GlyphSpec> lookup_symbol(std::string_view name);

// The 12 delimiter names (`langle`, `lfloor`, ...); glyphs only inside a
// `\left` body.
std::optional<GlyphSpec> lookup_delim(std::string_view name);

// The combining mark of an accent command (`hat`, `vec`, ...).
std::optional<char32_t> lookup_accent(std::string_view name);

// The 32 upright operator names; the first ten take limits in display style.
bool is_operator_name(std::string_view name);
bool takes_limits(std::string_view name);

std::optional<ast::EnvKind> lookup_env(std::string_view name);
std::string_view env_name(ast::EnvKind kind);
// The delimiters an environment is wrapped in.
struct EnvDelims {
  std::optional<char32_t> left;
  std::optional<char32_t> right;
};
EnvDelims env_delims(ast::EnvKind kind);

// The lower-case name under which the draw list reports a face.
std::string_view face_name(ast::Face face);

}  // namespace math::syntax::symbols
