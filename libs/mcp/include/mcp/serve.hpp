// The `mcp` subcommand: opens the vault's session (read-only when the
// running application takes the calls, read-write with --write), builds the
// registry, announces itself with one line on standard error and serves
// standard input until it ends.
#pragma once

#include <expected>
#include <string>
#include <variant>

#include "engine/error.hpp"
#include "mcp/error.hpp"
#include "mcp/options.hpp"

namespace mcp {

// A start-up failure (session, registry) or a transport failure while serving.
using ServeError = std::variant<engine::error::Error, error::Error>;

// "read-write with delete", "read-write" or "read-only", with
// ", forwarded to the running app" under --via-control.
std::string mode_text(Options options);

// `vault` is the vault folder as given (raw bytes). Success is the end of
// input.
std::expected<void, ServeError> serve(const std::string& vault, Options options, int in_fd = 0, int out_fd = 1,
                                      int err_fd = 2);

}  // namespace mcp
