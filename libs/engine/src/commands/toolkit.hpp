// The handler toolkit: what every command handler of the engine includes.
// It names the session-bound declaration and result types, reads the
// parameters handlers share, and builds declarations. Readers never throw:
// a missing or mistyped parameter is an `invalid_params` CommandError whose
// message names the parameter. Handlers include this file, never the
// registration file that knows every area.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error.hpp"
#include "engine/params.hpp"
#include "engine/spec.hpp"
#include "engine/vault/session.hpp"
#include "json/json.hpp"

namespace engine::commands {

using Session = vault::session::Session;
using Spec = spec::CommandSpec<Session>;
using Result = std::expected<json::Value, error::CommandError>;

// Evaluates `expr` (an expected) and returns its error from the enclosing
// handler, or binds its value to `var`.
#define TRY_PARAM(var, expr)                             \
  auto var##_r = (expr);                                 \
  if (!var##_r) return std::unexpected(var##_r.error()); \
  auto& var = *var##_r

// The string under `name`; else invalid_params "`{}` must be a string".
std::expected<std::string, error::CommandError> text_param(const json::Value& params, std::string_view name);
// A whole number from 0 to 2^63 - 1; else "`{}` must be an integer from 0 up".
std::expected<std::uint64_t, error::CommandError> offset_param(const json::Value& params, std::string_view name);
// The whole number under `name`, from `min` to `max`, or `fallback` when the
// parameter is absent. Refusals (invalid_params): "`{}` must be an integer";
// below zero "`{}` is {}, it must be from {min} up"; out of range "`{}` is
// {}, the maximum is {max}" when `min` is 0, else "`{}` is {}, it must be
// from {min} to {max}".
std::expected<std::uint64_t, error::CommandError> bounded_param(const json::Value& params, std::string_view name,
                                                                std::uint64_t min, std::uint64_t max,
                                                                std::uint64_t fallback);
// The string under `name`, or nothing when it is absent or not a string.
std::optional<std::string> optional_text(const json::Value& params, std::string_view name);
// The boolean under `name`; true when it is absent or not a boolean.
bool flag_or_true(const json::Value& params, std::string_view name);

// The handler result of a failed engine operation.
inline Result failed(const error::Error& e) { return std::unexpected(command_error(e)); }

// The handler result of a value, checked for what could keep it from being
// written (a text that is not UTF-8) without writing it: such a value is
// "not_serialisable".
Result checked(json::Value value);

// A declaration with its menu path, shortcut and parameters; `writable_only`
// disables it on a read-only session.
Spec declare(std::string_view id, std::string_view label, std::vector<std::string> menu,
             std::optional<std::string> shortcut, bool writable_only, std::string_view doc,
             std::vector<params::ParamSpec> params, Spec::Handler run);

}  // namespace engine::commands
