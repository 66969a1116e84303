// Parameter declarations of a command and the check of a received parameter
// object against them. Every failure is an `InvalidParams` error naming the
// command; nothing is changed.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error.hpp"
#include "json/json.hpp"
#include "json/record.hpp"
#include "json/view.hpp"

namespace engine::params {

enum class ParamKind { String, Integer, Number, Bool, Array, Object, Any };

// The word of a kind in JSON declarations ("string", ..., "bool", "any").
std::string_view kind_json_word(ParamKind kind);
// The word of a kind in validation messages ("boolean" for Bool).
std::string_view kind_message_word(ParamKind kind);
std::optional<ParamKind> kind_from_json_word(std::string_view word);
// The kind word of a received value: null, boolean, number, string, array, object.
std::string_view value_kind_word(const json::Value& value);

struct ParamSpec {
  std::string name;
  ParamKind kind = ParamKind::Any;
  bool required = false;
  std::string doc;

  bool operator==(const ParamSpec&) const = default;
};

inline ParamSpec param(std::string_view name, ParamKind kind, bool required, std::string_view doc) {
  return {std::string(name), kind, required, std::string(doc)};
}

std::expected<void, error::Error> check_specs(std::string_view id, const std::vector<ParamSpec>& specs);

// `object` must be a JSON object.
std::expected<void, error::Error> validate(std::string_view id, const json::Value& object,
                                           const std::vector<ParamSpec>& specs);

// The JSON form of a declaration: {"name","kind","required","doc"}.
json::Value to_json(const ParamSpec& spec);

// Reads a declaration from its JSON form (all four keys needed, others
// ignored) or from the positional form [name, kind, required, doc].
json::ReadResult read(const json::View& v, ParamSpec& out);

}  // namespace engine::params
