// `math.render`: LaTeX math laid out into a draw list.
#pragma once

#include <vector>

#include "commands/toolkit.hpp"

namespace engine::builtin::math_commands {

std::vector<commands::Spec> specs();

commands::Result math_render(commands::Session& session, const json::Value& params);

}  // namespace engine::builtin::math_commands
