// The commands `bookmarks.add`, `bookmarks.remove` and `bookmarks.list`.
#pragma once

#include <expected>
#include <vector>

#include "engine/error.hpp"
#include "engine/spec.hpp"
#include "json/json.hpp"

namespace engine::vault::session {
// Declared by name alone, which is enough for the references below; the .cpp includes the full
// class.
class Session;
}

namespace engine::builtin::bookmark_commands {

using Session = vault::session::Session;
using Result = std::expected<json::Value, error::CommandError>;

Result add(Session& s, const json::Value& params);
Result remove(Session& s, const json::Value& params);
Result list(Session& s, const json::Value& params);

// Returned in the order add, remove, list.
std::vector<spec::CommandSpec<Session>> specs();

}  // namespace engine::builtin::bookmark_commands
