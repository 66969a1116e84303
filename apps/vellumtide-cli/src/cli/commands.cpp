/*
 * Creates the runner with the resolved vault and the forwarding choice, then lets the chosen
 * subcommand run itself on it.
 */
#include "cli/commands.hpp"

#include "cli/runner.hpp"

namespace cli::commands {

std::expected<json::Value, error::Error> run(const args::Cli& cli, const std::optional<std::string>& vault) {
  runner::Runner runner(vault, args::is_forwarded(cli.command));
  return std::visit([&runner](const auto& subcommand) { return subcommand.run(runner); }, cli.command);
}

}  // namespace cli::commands
