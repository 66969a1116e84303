// Bounds on the parameters of one command call, checked before anything
// else looks at them: at most 64 levels deep, 100000 values and an estimated
// 4 MiB. One pass without recursion or copies; stops at the first limit.
//
// The byte bound is for what a user typed or a client sent. A call the
// program composes itself around a note's whole text (the command line's
// `write` and `append`, a composed MCP tool) is built from pieces that are
// bounded already (standard input, a note read back) and its note is held
// to the note limit by the write itself, so it is checked with
// `Origin::Composed`: depth and values only.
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
// The largest note a write accepts: what the vault reads back (64 MiB).
inline constexpr std::uint64_t kMaxNoteBytes = 67108864;

// Where a call's parameters come from.
enum class Origin { Sent, Composed };

std::expected<void, error::Error> check_size(std::string_view id, const json::Value& params,
                                             Origin origin = Origin::Sent);

}  // namespace engine::size
