// The error of one command-line run: a usage error, an engine error passed on
// unchanged, a failure reading standard input, standard input over its cap,
// or the MCP server stopping. Each has a code (what `--json` shows), a display
// text and an exit code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/error.hpp"

namespace cli::error {

enum class Kind { Usage, Engine, Stdin, StdinTooLarge, Mcp };

struct Error {
  Kind kind = Kind::Usage;
  std::string text;              // Usage: the message; Stdin: the failure; Mcp: the server's error
  engine::error::Error engine;   // Engine
  std::uint64_t size = 0;        // StdinTooLarge: bytes read
  std::uint64_t cap = 0;         // StdinTooLarge: the cap

  static Error usage(std::string message);
  static Error from_engine(engine::error::Error e);
  static Error stdin_failed(std::string text);
  static Error stdin_too_large(std::uint64_t size, std::uint64_t cap);
  static Error mcp(std::string text);

  std::string_view code() const;
  std::string message() const;
  // 2 for usage; 3 when the engine code, or a failed handler's own code, is
  // read_only, reserved, invalid_path or vault_error; 1 otherwise.
  int exit_code() const;
};

}  // namespace cli::error
