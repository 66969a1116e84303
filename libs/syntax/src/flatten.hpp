// Expanding `include`s into the flat rule list each context is searched
// with. Cycles and lists past `kMaxContextPatterns` are refused.
#pragma once

#include <expected>
#include <string>

#include "syntax/grammar.hpp"

namespace syntax::grammar {

// Checks one grammar on its own (references to other grammars count as
// empty); fills nothing in.
std::expected<void, std::string> flatten_alone(const Grammar& g);

// Fills in `Context::flat` for every context of `g`, following references
// already linked; a context that fails is left empty and marked broken.
std::expected<void, std::string> flatten(Grammar& g);

}  // namespace syntax::grammar
