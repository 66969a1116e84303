// The `mcp` subcommand: opens the vault's session (read-only when the
// running application takes the calls, read-write with --write), builds the
// registry, announces itself with one line on standard error and serves
// standard input until it ends.
#pragma once

#include <expected>
#include <string>
#include <variant>

#include "engine/error.hpp"
#include "engine/prefs/app_settings.hpp"
#include "mcp/error.hpp"
#include "mcp/options.hpp"

namespace mcp {

// A start-up failure (session, registry) or a transport failure while serving.
using ServeError = std::variant<engine::error::Error, error::Error>;

// "read-write with delete", "read-write" or "read-only", with
// ", forwarded to the running app" under --via-control.
std::string mode_text(Options options);

namespace protocol::server {
class Server;
}

// Hands the user's settings to a server started with --via-control: the
// assistant connections are checked, the session section becomes the
// session's configuration, and the plugin and assistant switches bound the
// tools. The first failure ends the start.
std::expected<void, engine::error::Error> take_settings(protocol::server::Server& server,
                                                        const engine::prefs::app_settings::AppSettings& settings);

// `vault` is the vault folder as given (raw bytes). Success is the end of
// input; outside sanitizer builds the process then ends at once with status
// 0 (nothing is torn down), so only a failure returns.
std::expected<void, ServeError> serve(const std::string& vault, Options options, int in_fd = 0, int out_fd = 1,
                                      int err_fd = 2);

}  // namespace mcp
