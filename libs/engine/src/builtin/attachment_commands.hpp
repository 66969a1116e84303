// The commands `attachment.save` (Base64 bytes) and `attachment.save_path`
// (a host file), answering the saved path and its embed link.
#pragma once

#include <expected>
#include <vector>

#include "engine/error.hpp"
#include "engine/spec.hpp"
#include "vault/attachments.hpp"
#include "json/json.hpp"

namespace engine::vault::session {
class Session;
}

namespace engine::builtin::attachment_commands {

using Session = vault::session::Session;
using Result = std::expected<json::Value, error::CommandError>;

// Success passes through as {"link", "path"}; an engine error becomes its
// code and display text.
Result into_command(std::expected<vault::attachments::SavedAttachment, error::Error> saved);

Result save(Session& s, const json::Value& params);
Result save_path(Session& s, const json::Value& params);

std::vector<spec::CommandSpec<Session>> specs();

}  // namespace engine::builtin::attachment_commands
