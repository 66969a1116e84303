// The commands `folder.create`, `folder.rename`, `folder.delete` and
// `note.duplicate`.
#pragma once

#include <expected>
#include <vector>

#include "engine/error.hpp"
#include "engine/spec.hpp"
#include "json/json.hpp"

namespace engine::vault::session {
// Forward declared, so that the header can name `Session&` without pulling in the session's
// definition.
class Session;
}

namespace engine::builtin::folder_commands {

using Session = vault::session::Session;
using Result = std::expected<json::Value, error::CommandError>;

Result create(Session& s, const json::Value& params);
Result rename(Session& s, const json::Value& params);
Result remove(Session& s, const json::Value& params);
Result duplicate(Session& s, const json::Value& params);

// Builds a new vector on each call; the specs refer to the handlers above, which therefore have to
// keep one common signature.
std::vector<spec::CommandSpec<Session>> specs();

}  // namespace engine::builtin::folder_commands
