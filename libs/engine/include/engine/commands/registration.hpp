// The registration of every built-in command area into a registry, in the
// order the catalogue lists them. This is the one place that knows every
// area; a handler never includes it.
#pragma once

#include <expected>

#include "engine/error.hpp"
#include "engine/registry.hpp"
#include "engine/vault/session.hpp"

namespace engine::commands {

// Adds every built-in command; the first refused declaration ends it and is
// returned (the commands added before it stay registered).
std::expected<void, error::Error> register_all(registry::Registry<vault::session::Session>& registry);

}  // namespace engine::commands
