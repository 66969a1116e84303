// The control file `.vellumtide/control.json` that the running desktop
// application writes: its loopback port, access token and process id. Read
// here, never written. Messages about a malformed file never quote its bytes
// (it holds the token): they give the fault and where it stands.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace engine::control::token {

inline constexpr std::string_view kControlFile = ".vellumtide/control.json";

struct ControlFile {
  std::uint16_t port = 0;
  std::string token;
  std::uint32_t pid = 0;
  std::uint64_t started = 0;  // required, not used
};

// Parses the file's text; on failure, the reader's message with its line
// and column, free of the file's own bytes.
std::expected<ControlFile, std::string> parse(std::string_view text);

}  // namespace engine::control::token
