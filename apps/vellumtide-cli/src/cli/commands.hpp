// One run of a parsed command line: the subcommand's own runner, given what
// it may ask for (the vault, standard input, the running application, the
// local session). `help` and the version need no vault; the writing
// subcommands are offered to the running application first; everything else
// runs in a local session.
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

}  // namespace cli::commands
