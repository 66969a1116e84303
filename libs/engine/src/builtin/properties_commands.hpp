// The commands `note.properties`, `note.property_set`,
// `note.property_remove` and `note.property_rename`.
#pragma once

#include <expected>
#include <vector>

#include "engine/error.hpp"
#include "engine/spec.hpp"
#include "json/json.hpp"

namespace engine::vault::session {
// A forward declaration is enough here, since the handlers take the session only by reference.
class Session;
}

namespace engine::builtin::properties_commands {

using Session = vault::session::Session;
using Result = std::expected<json::Value, error::CommandError>;

Result list(Session& s, const json::Value& params);
Result set(Session& s, const json::Value& params);
Result remove(Session& s, const json::Value& params);
Result rename(Session& s, const json::Value& params);

// Each call builds the specs anew, binding `list`, `set`, `remove` and `rename` to their command
// names.
std::vector<spec::CommandSpec<Session>> specs();

}  // namespace engine::builtin::properties_commands
