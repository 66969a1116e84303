// The homes of the subcommands that talk to other programs: `control ping`
// to the running application and `mcp`, the MCP server on standard input
// and output.
#include <fmt/format.h>

#include "cli/args.hpp"
#include "cli/args/cursor.hpp"
#include "cli/args/words.hpp"
#include "cli/runner.hpp"
#include "cli/text.hpp"
#include "engine/control/client.hpp"
#include "mcp/serve.hpp"

namespace cli::args {

using error::Error;

// control ping

std::expected<ControlPing, Error> ControlPing::parse(Cursor& c) {
  auto action = c.next_value("action");
  if (!action) return std::unexpected(action.error());
  if (*action == "ping") return ControlPing{};
  return std::unexpected(Error::usage(fmt::format("unknown control action `{}`: the only action is `ping`", *action)));
}

Outcome ControlPing::run(runner::Runner& r) const {
  auto vault = r.vault();
  if (!vault) return std::unexpected(vault.error());
  // Connects directly and not through `r.app()`, which turns a failed connection into null. Here
  // that failure is the very answer the user asked for, so it is returned as an engine error.
  auto client = engine::control::client::ControlClient::connect(*vault);
  if (!client) return std::unexpected(Error::from_engine(std::move(client.error())));
  auto answer = client->call("ping", std::nullopt);
  if (!answer) return std::unexpected(Error::from_engine(std::move(answer.error())));
  return std::move(*answer);
}

void ControlPing::render(const json::Value& r, std::string& out) const { text::json_text(r, out); }

// mcp

std::expected<Mcp, Error> Mcp::parse(Cursor& c) {
  Mcp m;
  // Options may come in any order, and repeating one changes nothing. A word is only passed over
  // once it is recognised, so the error names the unknown one.
  while (auto t = c.peek_text()) {
    if (*t == "--write") m.write = true;
    else if (*t == "--allow-delete") m.allow_delete = true;
    else if (*t == "--via-control") m.via_control = true;
    else return std::unexpected(unknown_option(*t, "mcp"));
    c.advance();
  }
  return m;
}

Outcome Mcp::run(runner::Runner& r) const {
  auto vault = r.vault();
  if (!vault) return std::unexpected(vault.error());
  // The three flags go in by position, so their order must match the members of `mcp::Options`;
  // two swapped flags would still compile.
  auto served = mcp::serve(*vault, mcp::Options{write, allow_delete, via_control});
  if (!served) {
    // An engine error keeps its own code and with it the exit code. Any other failure is reduced
    // to its message under the `mcp` code, which exits with 1.
    if (auto* e = std::get_if<engine::error::Error>(&served.error())) return std::unexpected(Error::from_engine(*e));
    return std::unexpected(Error::mcp(std::get<mcp::error::Error>(served.error()).message()));
  }
  // Success carries no data, only a null result.
  return json::Value(nullptr);
}

// Nothing: the server has answered on standard output.
void Mcp::render(const json::Value&, std::string&) const {}

}  // namespace cli::args
