#include "cli/commands.hpp"

#include "cli/commands/meta.hpp"
#include "cli/commands/notes.hpp"
#include "cli/commands/remote.hpp"
#include "engine/control/client.hpp"
#include "mcp/serve.hpp"

namespace cli::commands {

using error::Error;

std::expected<json::Value, Error> run(const args::Cli& cli, const std::optional<std::string>& vault) {
  const auto& command = cli.command;
  if (std::holds_alternative<args::Help>(command)) {
    json::Value v = json::Value::object();
    v["usage"] = std::string(meta::USAGE);
    return v;
  }
  if (std::holds_alternative<args::Version>(command)) {
    json::Value v = json::Value::object();
    v["commit"] = "";
    v["date"] = "";
    v["version"] = "0.1.0";
    return v;
  }
  if (!vault) return std::unexpected(Error::usage("no vault: pass `--vault <path>` or set VELLUMTIDE_VAULT"));

  using engine::control::client::ControlClient;
  if (std::holds_alternative<args::ControlPing>(command)) {
    auto client = ControlClient::connect(*vault);
    if (!client) return std::unexpected(Error::from_engine(std::move(client.error())));
    auto answer = client->call("ping", std::nullopt);
    if (!answer) return std::unexpected(Error::from_engine(std::move(answer.error())));
    return std::move(*answer);
  }
  if (const auto* m = std::get_if<args::Mcp>(&command)) {
    auto served = mcp::serve(*vault, mcp::Options{m->write, m->allow_delete, m->via_control});
    if (!served) {
      if (auto* e = std::get_if<engine::error::Error>(&served.error())) return std::unexpected(Error::from_engine(*e));
      return std::unexpected(Error::mcp(std::get<mcp::error::Error>(served.error()).message()));
    }
    return json::Value(nullptr);
  }

  std::optional<std::string> input;
  if (args::is_forwarded(command)) {
    // Standard input is read whole before the application is asked, so no
    // connection idles while the user types and the read-then-write of
    // `append` stays as short as it can.
    if (std::holds_alternative<args::Write>(command) || std::holds_alternative<args::Append>(command)) {
      auto text = notes::read_stdin();
      if (!text) return std::unexpected(text.error());
      input = std::move(*text);
    }
    if (auto client = ControlClient::connect(*vault)) {
      auto forwarded = remote::forward(*client, command, input);
      if (!forwarded) return std::unexpected(forwarded.error());
      if (*forwarded) return std::move(**forwarded);
    }
  }
  return run_local(*vault, command, input);
}

}  // namespace cli::commands
