// The read loop of the MCP server: one input line at a time from a file
// descriptor, each answered by at most one flushed line on the output
// descriptor. A line may hold at most kLineCap bytes counted with its line
// feed; the excess of a longer line is discarded as it arrives, so a line
// never occupies more memory than the cap. Ends at the end of input, or at
// the first read or write failure (interrupted reads are retried).
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/error.hpp"
#include "mcp/protocol/server.hpp"

namespace mcp::protocol::loop {

inline constexpr std::size_t kLineCap = 8388608;
inline constexpr std::size_t kReadChunk = 65536;

// One line as read, its line feed included or not: not UTF-8 is answered
// here, otherwise the trailing line breaks are dropped and the server
// answers it.
std::optional<std::string> answer_line(server::Server& server, std::string_view line);

std::expected<void, error::Error> serve(server::Server& server, int in_fd, int out_fd);

}  // namespace mcp::protocol::loop
