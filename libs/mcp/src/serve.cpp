#include "mcp/serve.hpp"

#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "engine/commands/core.hpp"
#include "engine/control/client.hpp"
#include "engine/prefs/settings_store.hpp"
#include "mcp/protocol/loop.hpp"
#include "mcp/protocol/server.hpp"

namespace mcp {

using protocol::server::Registry;
using protocol::server::Session;

std::string mode_text(Options options) {
  std::string mode = options.write ? (options.allow_delete ? "read-write with delete" : "read-write") : "read-only";
  if (options.via_control) mode += ", forwarded to the running app";
  return mode;
}

namespace {

void write_stderr(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::expected<Session, engine::error::Error> open_session(const std::string& vault, Options options) {
  if (options.via_control) {
    // The running application does the writing; this process only reads and
    // takes no lock.
    if (engine::control::client::ControlClient::connect(vault)) return Session::open_read_only(vault);
  }
  if (options.write) return Session::open_with(vault, engine::prefs::config::SessionConfig::make_default());
  return Session::open_read_only(vault);
}

}  // namespace

std::expected<void, ServeError> serve(const std::string& vault, Options options, int in_fd, int out_fd, int err_fd) {
  auto session = open_session(vault, options);
  if (!session) return std::unexpected(ServeError(std::move(session.error())));
  if (options.via_control) {
    // The user's plugin and assistant switches bound the tools; the load
    // notes are not shown.
    auto loaded = engine::prefs::settings_store::load();
    if (auto applied = session->apply_app_settings(loaded.settings); !applied) {
      return std::unexpected(ServeError(std::move(applied.error())));
    }
  }
  Registry registry;
  if (auto r = engine::commands::register_core(registry); !r) return std::unexpected(ServeError(std::move(r.error())));

  write_stderr(err_fd, fmt::format("vellumtide-cli: serving {} on stdio, {}\n", vault, mode_text(options)));
  protocol::server::Server server(std::move(*session), std::move(registry), options, vault);
  for (const auto& name : server.session.plugin_settings.core_disabled) server.switches.core_disabled.insert(name);
  for (const auto& [name, on] : server.session.assistant_settings.plugin_tools) {
    server.switches.plugin_tools.emplace(name, on);
  }
  auto served = protocol::loop::serve(server, in_fd, out_fd);
  if (!served) return std::unexpected(ServeError(std::move(served.error())));
  return {};
}

}  // namespace mcp
