// The file of dismissed issues, `.vellumtide/lint-state.json`, as bytes: one
// object whose only member "dismissed" maps each note path to its dismissed
// keys. Written pretty-printed (two spaces, no final newline); read back
// tolerantly: other members skipped, empty lists dropped, at most 5000 notes.
// Pure; reading never fails (a bad file reads as nothing dismissed).
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lint::state {

inline constexpr std::size_t kMaxFileBytes = 4194304;
inline constexpr std::size_t kMaxNotes = 5000;
inline constexpr std::size_t kMaxKeysPerNote = 500;

// Dismissed issue keys per note path, in the order they were dismissed.
using Dismissed = std::map<std::string, std::vector<std::string>, std::less<>>;

struct WriteError {
  std::string message;
};

std::expected<std::string, WriteError> write(const Dismissed& dismissed);

// The dismissed keys of a state file; empty when the bytes are over 4 MiB,
// not UTF-8, not JSON or not of the layout (a second "dismissed" member, a
// value of another type, anything after the object).
Dismissed read(std::string_view bytes);

}  // namespace lint::state
