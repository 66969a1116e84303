/*
 * Describes the named parameters a call accepts and checks a JSON object against them. check_specs
 * vets a list of specs, and validate then holds an object of arguments to that list. to_json and
 * read carry a single spec out to JSON and back in through a view. The checks stop at the first
 * problem and return it as an invalid_params error that carries the caller's id. No state is kept
 * between calls.
 */
#include "engine/params.hpp"

#include <cmath>

#include <fmt/format.h>

namespace engine::params {

std::string_view kind_json_word(ParamKind kind) {
  switch (kind) {
    case ParamKind::String: return "string";
    case ParamKind::Integer: return "integer";
    case ParamKind::Number: return "number";
    case ParamKind::Bool: return "bool";
    case ParamKind::Array: return "array";
    case ParamKind::Object: return "object";
    case ParamKind::Any: return "any";
  }
  // Reached only by a value outside the enumerators, such as a bad cast; accepts refuses all input
  // for such a kind.
  return "any";
}

// Error text says "boolean" so that the expected word matches what value_kind_word reports for a
// JSON boolean. The serialized word stays "bool".
std::string_view kind_message_word(ParamKind kind) {
  return kind == ParamKind::Bool ? std::string_view("boolean") : kind_json_word(kind);
}

// Searches through kind_json_word instead of a second table, so the two directions cannot drift
// apart. The match is exact: "boolean" or "String" gives nullopt.
std::optional<ParamKind> kind_from_json_word(std::string_view word) {
  for (auto k : {ParamKind::String, ParamKind::Integer, ParamKind::Number, ParamKind::Bool, ParamKind::Array,
                 ParamKind::Object, ParamKind::Any}) {
    if (kind_json_word(k) == word) return k;
  }
  return std::nullopt;
}

std::string_view value_kind_word(const json::Value& v) {
  switch (v.type()) {
    case json::Value::value_t::null: return "null";
    case json::Value::value_t::boolean: return "boolean";
    case json::Value::value_t::string: return "string";
    case json::Value::value_t::array: return "array";
    case json::Value::value_t::object: return "object";
    // Signed, unsigned and floating values share one word, so 1.5 given for an integer parameter
    // reads "must be integer, found number".
    default: return "number";
  }
}

namespace {

bool accepts(ParamKind kind, const json::Value& v) {
  switch (kind) {
    case ParamKind::String: return v.is_string();
    // Written without fraction or exponent and inside the signed 64-bit
    // range: the reader keeps such numbers as integers, everything else as
    // floats; unsigned values above the signed range are refused.
    case ParamKind::Integer:
      // is_number_integer is true for both signed and unsigned storage, so the upper bound is
      // tested only for unsigned values; reading -1 as unsigned would wrap to a huge number.
      // 9223372036854775807 passes and 9223372036854775808 does not.
      return v.is_number_integer() &&
             (!v.is_number_unsigned() || v.get<std::uint64_t>() <= std::uint64_t(INT64_MAX));
    case ParamKind::Number: return v.is_number() && (!v.is_number_float() || std::isfinite(v.get<double>()));
    case ParamKind::Bool: return v.is_boolean();
    case ParamKind::Array: return v.is_array();
    case ParamKind::Object: return v.is_object();
    case ParamKind::Any: return true;
  }
  return false;
}

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

// An empty list passes. Each name is compared with those before it, so for a, b, a the third entry
// is the one reported.
std::expected<void, error::Error> check_specs(std::string_view id, const std::vector<ParamSpec>& specs) {
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const auto& name = specs[i].name;
    if (name.empty()) return std::unexpected(error::Error::invalid_params(id, "a parameter name is empty"));
    for (char c : name) {
      if (!name_char(c)) {
        return std::unexpected(error::Error::invalid_params(id, "parameter names may only use [A-Za-z0-9_-]"));
      }
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (specs[j].name == name) {
        return std::unexpected(
            error::Error::invalid_params(id, fmt::format("parameter `{}` is declared twice", name)));
      }
    }
  }
  return {};
}

std::expected<void, error::Error> validate(std::string_view id, const json::Value& object,
                                           const std::vector<ParamSpec>& specs) {
  // Declared parameters are checked first, in spec order, so a missing or mistyped one is reported
  // before an unknown key. A null counts as present: even an optional parameter refuses it unless
  // its kind is Any.
  for (const auto& spec : specs) {
    auto it = object.find(spec.name);
    if (it != object.end()) {
      if (!accepts(spec.kind, *it)) {
        return std::unexpected(error::Error::invalid_params(
            id, fmt::format("parameter `{}` must be {}, found {}", spec.name, kind_message_word(spec.kind),
                            value_kind_word(*it))));
      }
    } else if (spec.required) {
      return std::unexpected(
          error::Error::invalid_params(id, fmt::format("missing required parameter `{}`", spec.name)));
    }
  }
  // The second pass refuses keys that no spec names. With no specs, an empty object passes and one
  // with a key fails.
  for (const auto& [key, value] : object.items()) {
    bool declared = false;
    for (const auto& spec : specs) declared = declared || spec.name == key;
    if (!declared) {
      return std::unexpected(error::Error::invalid_params(id, fmt::format("unknown parameter `{}`", key)));
    }
  }
  return {};
}

json::Value to_json(const ParamSpec& spec) {
  json::Value v = json::Value::object();
  v["doc"] = spec.doc;
  v["kind"] = std::string(kind_json_word(spec.kind));
  v["name"] = spec.name;
  v["required"] = spec.required;
  return v;
}

}  // namespace engine::params

namespace engine::params {

namespace {
// read casts a word's position straight to ParamKind, so this order must follow the enumerators:
// "bool" at index 3 has to be the value of ParamKind::Bool.
constexpr std::string_view kKindWords[] = {"string", "integer", "number", "bool", "array", "object", "any"};
}  // namespace

// Fills a local spec and moves it out only on success, so a failed read leaves the caller's value
// as it was.
json::ReadResult read(const json::View& v, ParamSpec& out) {
  ParamSpec spec;
  auto r = json::read_record(v, "ParamSpec",
                           {json::required("name", spec.name),
                            json::custom("kind", true,
                                         [&](const json::View& k) -> json::ReadResult {
                                           std::size_t index = 0;
                                           auto r = json::read_enum(k, kKindWords, index);
                                           if (r) spec.kind = static_cast<ParamKind>(index);
                                           return r;
                                         }),
                            json::required("required", spec.required), json::required("doc", spec.doc)});
  if (r) out = std::move(spec);
  return r;
}

}  // namespace engine::params
