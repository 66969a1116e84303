// The three switches an MCP server is started with. They never change while
// it serves.
#pragma once

namespace mcp {

struct Options {
  bool write = false;         // writing commands may run
  bool allow_delete = false;  // deleting commands may run (with `write`)
  bool via_control = false;   // calls go to the running desktop application when it answers
};

}  // namespace mcp
