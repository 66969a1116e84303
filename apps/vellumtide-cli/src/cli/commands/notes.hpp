// Helpers of the note subcommands: standard input as the new text of
// `write` and `append` (at most 64 MiB, UTF-8), and exports written to a
// host path outside the vault.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "cli/error.hpp"
#include "json/json.hpp"

namespace cli::commands::notes {

inline constexpr std::uint64_t kStdinCap = 67108864;

// The whole of standard input, read through a limit one byte past the cap.
std::expected<std::string, error::Error> read_stdin();

// A path written straight to the file system: it begins with `/` or `\`,
// or with an ASCII letter and a colon.
bool is_host_path(std::string_view path);

// Writes `bytes` to `path` atomically, creating missing parent folders;
// unless `replace`, refuses a path where anything exists already. Returns
// `{path, bytes}`.
std::expected<json::Value, error::Error> write_host_file(const std::string& path, std::string_view bytes, bool replace);

}  // namespace cli::commands::notes
