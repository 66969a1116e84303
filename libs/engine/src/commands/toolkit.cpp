/*
 * Reads handler parameters out of a JSON value and builds command declarations. The readers share
 * one pattern: test that the parameters are an object, look the name up, test the type, and only
 * then extract. They differ in what a missing or mistyped value means: an error, an empty optional
 * or a default.
 */
#include "commands/toolkit.hpp"

#include <fmt/format.h>

#include "json/writable.hpp"

namespace engine::commands {

std::expected<std::string, error::CommandError> text_param(const json::Value& params, std::string_view name) {
  if (params.is_object()) {
    auto it = params.find(name);
    if (it != params.end() && it->is_string()) return it->get<std::string>();
  }
  return std::unexpected(error::CommandError::make("invalid_params", fmt::format("`{}` must be a string", name)));
}

std::expected<std::uint64_t, error::CommandError> offset_param(const json::Value& params, std::string_view name) {
  if (params.is_object()) {
    auto it = params.find(name);
    if (it != params.end()) {
      // The upper bound keeps the result convertible to a signed 64-bit integer without a change
      // of sign: 9223372036854775807 passes, one more is refused.
      if (it->is_number_unsigned() && it->get<std::uint64_t>() <= std::uint64_t(INT64_MAX)) {
        return it->get<std::uint64_t>();
      }
      // Covers a non-negative integer that the JSON value holds in signed form; a negative one
      // falls through to the error below.
      if (it->is_number_integer() && !it->is_number_unsigned() && it->get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(it->get<std::int64_t>());
      }
    }
  }
  return std::unexpected(
      error::CommandError::make("invalid_params", fmt::format("`{}` must be an integer from 0 up", name)));
}

Result checked(json::Value value) {
  if (auto writable = json::check_writable(value); !writable) {
    return std::unexpected(error::CommandError::make("not_serialisable", writable.error().message));
  }
  return value;
}

std::expected<std::uint64_t, error::CommandError> bounded_param(const json::Value& params, std::string_view name,
                                                                std::uint64_t min, std::uint64_t max,
                                                                std::uint64_t fallback) {
  auto bad = [](std::string message) {
    return std::unexpected(error::CommandError::make("invalid_params", message));
  };
  // Parameters that are not an object count as absent, so a handler can be called with null. The
  // fallback is returned as given, without a check against the range.
  if (!params.is_object()) return fallback;
  auto it = params.find(name);
  if (it == params.end()) return fallback;
  if (!it->is_number_integer()) return bad(fmt::format("`{}` must be an integer", name));
  // Has to come before the unsigned read below, which would turn -1 into 18446744073709551615 and
  // report that number instead.
  if (!it->is_number_unsigned() && it->get<std::int64_t>() < 0) {
    return bad(fmt::format("`{}` is {}, it must be from {} up", name, it->get<std::int64_t>(), min));
  }
  const auto n = it->get<std::uint64_t>();
  if (n >= min && n <= max) return n;
  // With a minimum of 0 only the maximum can have been broken, so 250 against 0 to 100 gives "the
  // maximum is 100"; 0 against 1 to 100 names both ends.
  if (min == 0) return bad(fmt::format("`{}` is {}, the maximum is {}", name, n, max));
  return bad(fmt::format("`{}` is {}, it must be from {} to {}", name, n, min, max));
}

std::optional<std::string> optional_text(const json::Value& params, std::string_view name) {
  if (!params.is_object()) return std::nullopt;
  auto it = params.find(name);
  // A value of another type reads as absent here, where text_param would refuse it.
  if (it == params.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool flag_or_true(const json::Value& params, std::string_view name) {
  if (!params.is_object()) return true;
  auto it = params.find(name);
  // Only a real boolean false switches the flag off; the number 0 or the text "false" still gives
  // true.
  return it != params.end() && it->is_boolean() ? it->get<bool>() : true;
}

Spec declare(std::string_view id, std::string_view label, std::vector<std::string> menu,
             std::optional<std::string> shortcut, bool writable_only, std::string_view doc,
             std::vector<params::ParamSpec> params, Spec::Handler run) {
  Spec s = Spec::make(id, label, doc, writable_only ? &writable<Session> : &always<Session>, run);
  s.menu_path = std::move(menu);
  s.shortcut = std::move(shortcut);
  s.params = std::move(params);
  return s;
}

}  // namespace engine::commands
