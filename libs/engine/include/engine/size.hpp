// Bounds on the parameters of one command call, checked before anything
// else looks at them: at most 64 levels deep, 100000 values and an estimated
// 4 MiB. One pass without recursion or copies; stops at the first limit.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "engine/error.hpp"
#include "json/json.hpp"

namespace engine::size {

inline constexpr std::uint64_t kMaxDepth = 64;
inline constexpr std::uint64_t kMaxNodes = 100000;
inline constexpr std::uint64_t kMaxBytes = 4194304;

std::expected<void, error::Error> check_size(std::string_view id, const json::Value& params);

}  // namespace engine::size
