// The core commands (notes, links, tags, vault information, edit buffers),
// the parameter readers handlers share, and the registration of every
// built-in command area.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error.hpp"
#include "engine/registry.hpp"
#include "engine/spec.hpp"
#include "engine/vault/session.hpp"
#include "json/json.hpp"

namespace engine::commands {

using Session = vault::session::Session;
using Spec = spec::CommandSpec<Session>;
using Result = std::expected<json::Value, error::CommandError>;

// The string under `name`; else invalid_params "`{}` must be a string".
std::expected<std::string, error::CommandError> text_param(const json::Value& params, std::string_view name);
// A whole number from 0 to 2^63 - 1; else "`{}` must be an integer from 0 up".
std::expected<std::uint64_t, error::CommandError> offset_param(const json::Value& params, std::string_view name);
// The handler result of a value; a value the writer refuses is
// "not_serialisable".
Result json(json::Value value);

// The 18 core declarations, in registration order.
std::vector<Spec> core_specs();
// `search`; `switcher.search`; `index.pause`, `index.resume`.
std::vector<Spec> search_specs();
std::vector<Spec> switcher_specs();
std::vector<Spec> indexing_specs();

// Adds every built-in command; the first refused declaration ends it.
std::expected<void, error::Error> register_core(registry::Registry<Session>& registry);

}  // namespace engine::commands
