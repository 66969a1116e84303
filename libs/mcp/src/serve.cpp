#include "mcp/serve.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <cerrno>

#include <fmt/format.h>

#include "atomic/fs.hpp"
#include "engine/commands/registration.hpp"
#include "engine/control/client.hpp"
#include "engine/prefs/settings_store.hpp"
#include "mcp/protocol/loop.hpp"
#include "mcp/protocol/server.hpp"

namespace mcp {

using protocol::server::Registry;
using protocol::server::Session;
using engine::vault::session::Indexing;

std::string mode_text(Options options) {
  std::string mode = options.write ? (options.allow_delete ? "read-write with delete" : "read-write") : "read-only";
  if (options.via_control) mode += ", forwarded to the running app";
  return mode;
}

namespace {

std::expected<Session, engine::error::Error> open_session(const std::string& vault, Options options) {
  if (options.via_control) {
    // The running application does the writing; this process only reads and
    // takes no lock.
    if (engine::control::client::ControlClient::connect(vault)) {
      return Session::open_read_only(vault, 0, Indexing::OnFirstUse);
    }
  }
  if (options.write) {
    return Session::open_with(vault, engine::prefs::config::SessionConfig::make_default(), 0, Indexing::OnFirstUse);
  }
  return Session::open_read_only(vault, 0, Indexing::OnFirstUse);
}

}  // namespace

std::expected<void, engine::error::Error> take_settings(protocol::server::Server& server,
                                                        const engine::prefs::app_settings::AppSettings& settings) {
  if (auto ok = server.session.apply_app_settings(settings); !ok) return ok;
  server.switches.core_disabled = server.session.plugin_settings.core_disabled;
  server.switches.plugin_tools = server.session.assistant_settings.plugin_tools;
  return {};
}

std::expected<void, ServeError> serve(const std::string& vault, Options options, int in_fd, int out_fd, int err_fd) {
  auto session = open_session(vault, options);
  if (!session) return std::unexpected(ServeError(std::move(session.error())));
  Registry registry;
  if (auto r = engine::commands::register_all(registry); !r) return std::unexpected(ServeError(std::move(r.error())));

  protocol::server::Server server(std::move(*session), std::move(registry), options, vault);
  if (options.via_control) {
    // The user's plugin and assistant switches bound what the agent reaches;
    // the load notes are not shown.
    if (auto taken = take_settings(server, engine::prefs::settings_store::load().settings); !taken) {
      return std::unexpected(ServeError(std::move(taken.error())));
    }
  }

  // The lock is taken and the settings read; the indexes are built on the
  // workers while the calls that need none are answered.
  server.session.index_in_background();

  // A client that goes away ends the loop with a transport error (and the
  // session is closed in order) rather than killing the process.
  ::signal(SIGPIPE, SIG_IGN);
  // A closed or full standard error loses the banner, never the serving.
  (void)quarn_atomic::write_all(err_fd, fmt::format("vellumtide-cli: serving {} on stdio, {}\n", vault, mode_text(options)));
  auto served = protocol::loop::serve(server, in_fd, out_fd);
  if (!served) return std::unexpected(ServeError(std::move(served.error())));
#if !defined(__SANITIZE_ADDRESS__)
  // Leaving costs nothing: every reply is written and the session has
  // nothing to write back, so once the lock is released the process ends
  // without taking the indexes (or a build still running) apart. Sanitizer
  // builds tear everything down so the leak check sees it.
  { auto released = std::move(server.session.vault); }
  std::_Exit(0);
#endif
  return {};
}

}  // namespace mcp
