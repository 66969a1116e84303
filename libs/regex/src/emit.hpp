// Parse tree to program. Every append is tested against the instruction
// limit, so a hostile tree costs at most that many instructions.
#pragma once

#include <expected>
#include <vector>

#include "parse.hpp"
#include "regex/error.hpp"
#include "regex/program.hpp"

namespace regex::program {

// Appends one instruction and returns its index, or TooLarge when the
// program already holds the limit.
std::expected<std::size_t, Error> push(std::vector<Inst>& program, Inst inst);

// Appends the instructions of one node.
std::expected<void, Error> emit(std::vector<Inst>& program, const parse::Node& node);

}  // namespace regex::program
