// The writing subcommands sent to the running desktop application over the
// control channel, so that only one process writes a vault.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "cli/args.hpp"
#include "cli/error.hpp"
#include "engine/control/client.hpp"
#include "json/json.hpp"

namespace cli::commands::remote {

// Sends a forwarded subcommand as engine command calls; `input` is standard
// input, already read, for `write` and `append`. Nothing for `export`, which
// always runs locally.
std::expected<std::optional<json::Value>, error::Error> forward(engine::control::client::ControlClient& client,
                                                                const args::Command& command,
                                                                const std::optional<std::string>& input);

}  // namespace cli::commands::remote
