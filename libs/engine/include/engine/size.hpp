// Bounds on the parameters of one command call, checked before anything
// else looks at them: at most 64 levels deep, 100000 values and an estimated
// 4 MiB. One pass without recursion or copies; stops at the first limit.
// A note's text that the program made or read itself, rather than a
// caller's parameters, is held to the note limit instead (`NoteText`).
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "engine/error.hpp"
#include "json/json.hpp"
#include "vault/read.hpp"

namespace engine::size {

inline constexpr std::uint64_t kMaxDepth = 64;
inline constexpr std::uint64_t kMaxNodes = 100000;
inline constexpr std::uint64_t kMaxBytes = 4194304;

// A note may hold what the vault reads of a note; a write accepts no more.
inline constexpr std::uint64_t kMaxNoteTextBytes = ::vault::kReadLimit;
inline constexpr std::uint64_t kMaxNoteBytes = kMaxNoteTextBytes;

// Names the member of the parameters that holds a note's whole text made
// by the program (the result of a composed edit, standard input of
// `write`), not written by the caller as parameters.
struct NoteText {
  std::string_view key;
};

std::expected<void, error::Error> check_size(std::string_view id, const json::Value& params);
// As above, but a string under `text.key` counts as an empty string, and is
// itself held to kMaxNoteTextBytes.
std::expected<void, error::Error> check_size(std::string_view id, const json::Value& params, NoteText text);

}  // namespace engine::size
