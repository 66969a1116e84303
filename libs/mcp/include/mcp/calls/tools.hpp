// The list `tools/list` answers: the command tools the gate lets through
// (from the local registry, or from the running application with
// --via-control), then the alias tools, in offering order. Building it never
// fails: a failing forwarded listing falls back to the local one silently.
#pragma once

#include <string>
#include <vector>

#include "json/json.hpp"
#include "mcp/calls/context.hpp"

namespace mcp::calls::tools {

using context::Context;

struct Tool {
  std::string name;
  std::string description;
  json::Value input_schema;

  // {"description","inputSchema","name"}
  json::Value to_value() const;
};

// A command id as a tool name: every "." becomes "_".
std::string tool_name(std::string_view id);

// Built once, when the server starts.
context::CommandsByTool commands_by_tool(const context::Registry& registry);

std::vector<Tool> catalog(const Context& ctx);
std::vector<Tool> local_catalog(const Context& ctx);

}  // namespace mcp::calls::tools
