// Helpers of the note subcommands: standard input as the new text of
// `write` and `append` (at most 64 MiB, UTF-8), the subcommands made of
// several engine calls (`append` and `template insert` run the same way
// locally and in the running application), the unlinked mentions, and
// exports written to a host path outside the vault.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "cli/commands/ctx.hpp"
#include "cli/error.hpp"
#include "engine/error.hpp"
#include "json/json.hpp"

namespace cli::commands::notes {

inline constexpr std::uint64_t kStdinCap = 67108864;

// The whole of standard input, read through a limit one byte past the cap.
std::expected<std::string, error::Error> read_stdin();

// One engine command run by id: in the local session or in the running
// application.
using Call = std::function<std::expected<json::Value, engine::error::Error>(std::string_view id,
                                                                            const json::Value& params)>;

// An object of text members, as parameters are built from typed values.
json::Value texts(std::initializer_list<std::pair<const char*, std::string>> members);

// `write`: `note.write` of `input` as the note's whole text. Returns
// `{changed, path}`.
std::expected<json::Value, error::Error> write(const Call& call, const std::string& path, const std::string& input);

// `append`: `note.read` (a missing note reads as empty and is created), then
// `note.write` of the current text followed directly by `input`. Returns
// `{appended_bytes, changed, created, path}`.
std::expected<json::Value, error::Error> append(const Call& call, const std::string& path, const std::string& input);

// `template insert`: `buffer.open`, `template.insert` at the end of the
// buffer, `buffer.save`. Returns `{changed, inserted_bytes, path}`.
std::expected<json::Value, error::Error> template_insert(const Call& call, const std::string& path,
                                                         const std::string& template_name);

// `backlinks --unlinked`: the backlinks, then the notes that mention the
// note's name as a phrase (the first 200 hits of `search`) without linking
// to it, the note itself left out. Returns
// `{linked, path, unlinked, unlinked_count}`.
std::expected<json::Value, error::Error> backlinks(Ctx& ctx, const std::string& path);

// The file name after the last `/`, without a final `.md` in any letter case.
std::string_view note_name(std::string_view path);

// A path written straight to the file system: it begins with `/` or `\`,
// or with an ASCII letter and a colon.
bool is_host_path(std::string_view path);

// Writes `bytes` to `path` atomically, creating missing parent folders;
// unless `replace`, refuses a path where anything exists already. Returns
// `{path, bytes}`.
std::expected<json::Value, error::Error> write_host_file(const std::string& path, std::string_view bytes, bool replace);

}  // namespace cli::commands::notes
