#include "cli/commands.hpp"

namespace cli::commands {

std::expected<json::Value, error::Error> run_local(const std::string&, const args::Command&,
                                                   const std::optional<std::string>&) {
  return std::unexpected(error::Error::from_engine(engine::error::Error::command_failed(
      "cli", engine::error::CommandError::make("not_built", "local sessions are not built yet"))));
}

}  // namespace cli::commands
