/*
 * Hands out two grammar texts, embedded through an include, as views.
 */
#include "syntax/own.hpp"

namespace syntax::own {

namespace {
#include "own_grammars.inc"
}  // namespace

std::string_view toml() { return k_toml; }
std::string_view typescript() { return k_typescript; }

}  // namespace syntax::own
