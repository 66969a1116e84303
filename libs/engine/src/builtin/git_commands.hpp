// The `git.` commands: version control of the vault through the session's
// git runner. Paths are checked against the vault before git sees them;
// after a restore the session is brought back in step with the files git
// changed (unsaved buffers become conflicts, never overwritten).
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "commands/toolkit.hpp"
#include "git/error.hpp"

namespace engine::builtin::git_commands {

std::vector<commands::Spec> specs();

// The command error of a git failure: its code and display text.
error::CommandError git_error(const ::git::Error& e);
// The path resolves inside the vault (reserved folders are git's to refuse).
std::expected<void, error::CommandError> guard(commands::Session& s, std::string_view path);
// `paths`: an array of at most 20000 strings, each passing `guard`.
std::expected<std::vector<std::string>, error::CommandError> paths_param(commands::Session& s,
                                                                         const json::Value& params);

commands::Result init(commands::Session& s, const json::Value& params);
commands::Result status(commands::Session& s, const json::Value& params);
commands::Result diff(commands::Session& s, const json::Value& params);
commands::Result stage(commands::Session& s, const json::Value& params);
commands::Result unstage(commands::Session& s, const json::Value& params);
commands::Result restore(commands::Session& s, const json::Value& params);
commands::Result commit(commands::Session& s, const json::Value& params);
commands::Result log(commands::Session& s, const json::Value& params);
commands::Result show(commands::Session& s, const json::Value& params);
commands::Result restore_version(commands::Session& s, const json::Value& params);

}  // namespace engine::builtin::git_commands
