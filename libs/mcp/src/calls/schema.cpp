/*
 * Turns a command's parameter list into the JSON Schema object that describes a tool's input, with
 * one property per parameter and undeclared properties refused through additionalProperties.
 */
#include "mcp/calls/schema.hpp"

namespace mcp::calls::schema {

namespace {

const char* type_word(engine::params::ParamKind kind) {
  using K = engine::params::ParamKind;
  switch (kind) {
    case K::String: return "string";
    case K::Integer: return "integer";
    case K::Number: return "number";
    case K::Bool: return "boolean";
    case K::Array: return "array";
    case K::Object: return "object";
    // Null means no type word, which makes schema_of leave `type` out, so that the schema accepts
    // a value of whatever kind.
    case K::Any: return nullptr;
  }
  return nullptr;
}

}  // namespace

json::Value schema_of(const std::vector<engine::params::ParamSpec>& params) {
  json::Value properties = json::Value::object();
  json::Value required = json::Value::array();
  for (const auto& p : params) {
    json::Value property = json::Value::object();
    property["description"] = p.doc;
    if (const char* type = type_word(p.kind)) property["type"] = type;
    properties[p.name] = std::move(property);
    if (p.required) required.push_back(p.name);
  }
  json::Value out = json::Value::object();
  out["additionalProperties"] = false;
  out["properties"] = std::move(properties);
  // The key is left out when no parameter is required, rather than sent as an empty array.
  if (!required.empty()) out["required"] = std::move(required);
  out["type"] = "object";
  return out;
}

}  // namespace mcp::calls::schema
