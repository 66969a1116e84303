// The rules a command id follows: 1 to 128 characters of [a-z0-9._-] with
// no empty dot-separated segment.
#pragma once

#include <optional>
#include <string_view>

namespace engine::id {

// Nothing for a good id, else the text naming the first problem.
std::optional<std::string_view> id_problem(std::string_view id);

}  // namespace engine::id
