// Strict Base64 (RFC 4648, standard alphabet) decoding with white space
// skipped, strict padding and the decoded size capped at 96 MiB.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "engine/error.hpp"

namespace engine::base64 {

inline constexpr std::uint64_t kMaxDecoded = 100663296;

std::expected<std::string, error::Error> decode(std::string_view text);

}  // namespace engine::base64
