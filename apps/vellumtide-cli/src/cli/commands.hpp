// One run of a parsed command line: `help` and the version answered at
// once, `control ping` and the writing subcommands offered to the running
// application first, everything else (and the writing subcommands when no
// application answers) run in a local session.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "cli/args.hpp"
#include "cli/error.hpp"
#include "json/json.hpp"

namespace cli::commands {

// `vault` is the resolved vault folder (raw bytes), if any.
std::expected<json::Value, error::Error> run(const args::Cli& cli, const std::optional<std::string>& vault);

// Opens the session (read-write for the forwarded subcommands, read-only
// otherwise), builds the registry and dispatches. `input` is standard input,
// already read, for `write` and `append`.
std::expected<json::Value, error::Error> run_local(const std::string& vault, const args::Command& command,
                                                   const std::optional<std::string>& input);

}  // namespace cli::commands
