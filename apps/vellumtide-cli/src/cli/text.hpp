// The text printed for a successful result without `--json`: a pure function
// of the subcommand and the result. It never fails; a missing key or a value
// of the wrong type prints a fixed default. Every line ends with "\n".
#pragma once

#include <cstddef>
#include <string>

#include "cli/args.hpp"
#include "json/json.hpp"

namespace cli::text {

std::string render(const args::Command& command, const json::Value& result);

// Appends one tag-tree node and its children, two spaces per level.
void tag_node(const json::Value& node, std::size_t depth, std::string& out);

}  // namespace cli::text
