// The JSON Schema of a tool's arguments, built from its declared
// parameters: an object schema that admits no other members.
#pragma once

#include <vector>

#include "engine/params.hpp"
#include "json/json.hpp"

namespace mcp::calls::schema {

// {"type":"object","properties":{...},"additionalProperties":false} plus
// `required` (declaration order) when a parameter is required. A parameter
// of kind any has a description and no type; a later duplicate name wins.
json::Value schema_of(const std::vector<engine::params::ParamSpec>& params);

}  // namespace mcp::calls::schema
