// The open session and the command registry of a local run, and the one
// way every engine command is run by id.
#pragma once

#include <expected>
#include <string_view>

#include "engine/commands/registration.hpp"
#include "engine/registry.hpp"
#include "engine/vault/session.hpp"
#include "json/json.hpp"

namespace cli::commands {

struct Ctx {
  engine::vault::session::Session& session;
  engine::registry::Registry<engine::vault::session::Session>& registry;

  // Lookup, size check, object check, enabled predicate, validation, then
  // the handler with `params` exactly as given.
  std::expected<json::Value, engine::error::Error> run(std::string_view id, const json::Value& params) {
    return registry.run(session, id, params);
  }
  // A call for the helpers shared with the forwarding (`write`, `append`,
  // `template insert`): their parameters carry a note's whole text, so they
  // are held to the note limit, not to the cap on typed parameters (the
  // other members still are).
  auto call() {
    return [this](std::string_view id, const json::Value& params) {
      return registry.run(session, id, params, engine::size::NoteText{"content"});
    };
  }
};

}  // namespace cli::commands
