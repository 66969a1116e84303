// The MCP transport error: reading standard input or writing standard output
// failed. Shown as "mcp transport: {}" with the platform's own text.
#pragma once

#include <string>

namespace mcp::error {

struct Error {
  std::string io;  // the input/output failure, as the platform words it

  static Error from_errno(int errnum);
  std::string message() const { return "mcp transport: " + io; }
};

}  // namespace mcp::error
