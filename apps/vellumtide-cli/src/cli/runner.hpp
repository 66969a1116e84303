// What a subcommand runs with: the vault folder, standard input, the running
// application and the local session, each reached only when the subcommand
// asks for it, at most once per process run.
//
// A forwarded subcommand asks `app()` first and runs in the running
// application when one answers; everything else, and a forwarded subcommand
// no application answers, runs in the local session, which is opened
// read-write for a forwarded subcommand and read-only otherwise.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/commands/ctx.hpp"
#include "cli/commands/notes.hpp"
#include "cli/error.hpp"
#include "engine/control/client.hpp"
#include "engine/registry.hpp"
#include "engine/vault/session.hpp"
#include "json/json.hpp"

namespace cli::runner {

using Outcome = std::expected<json::Value, error::Error>;

class Runner {
 public:
  // `vault` is the resolved vault folder (raw bytes), if any.
  Runner(std::optional<std::string> vault, bool forwarded);
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // The vault folder; a usage error when none was given.
  std::expected<std::string, error::Error> vault() const;
  // Standard input, read whole (at most 64 MiB, UTF-8), after the vault is
  // known and before any application is asked.
  std::expected<std::string, error::Error> input();
  // The running application, when this subcommand is forwarded and one
  // answers; null otherwise (and for a missing vault).
  engine::control::client::ControlClient* app();
  // The local session and its registry, opened on first use.
  std::expected<commands::Ctx*, error::Error> local();
  // Engine commands by id: in the running application when `app()` has one,
  // else in the local session.
  std::expected<commands::notes::Call, error::Error> call();

 private:
  std::optional<std::string> vault_;
  bool forwarded_ = false;
  bool app_asked_ = false;
  std::optional<engine::control::client::ControlClient> app_;
  std::optional<engine::vault::session::Session> session_;
  std::unique_ptr<engine::registry::Registry<engine::vault::session::Session>> registry_;
  std::optional<commands::Ctx> ctx_;
};

// The outcome of an engine call, its error passed on unchanged.
Outcome engine_result(std::expected<json::Value, engine::error::Error> r);

}  // namespace cli::runner
