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

// The result of `append`, locally or forwarded: the typed path, the bytes
// appended, whether the note was created and whether the write changed it.
json::Value append_result(const std::string& path, std::size_t appended, bool created, const json::Value& written);

// Whether an engine failure means the note is not there: a not_found kind,
// or a handler failure whose own code is not_found.
bool is_not_found(const engine::error::Error& e);

// The `changed` flag of a write or save result; false when absent.
bool changed_of(const json::Value& result);

}  // namespace cli::commands::remote
