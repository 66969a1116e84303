// The composed alias tools: short programs of engine commands, each run
// through the tool runner and its gate, plus reads of the server's own note
// index and registry. In every routine the command that writes is the last
// step that can fail, so no failure follows a completed write.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "mcp/calls/alias.hpp"
#include "mcp/calls/call.hpp"

namespace mcp::calls::compose {

using call::Outcome;
using call::Context;

inline constexpr std::int64_t kDefaultPage = 100;
inline constexpr std::int64_t kMaxPage = 1000;

// Runs an alias's target with the arguments (null when the call had none).
Outcome run(const Context& ctx, const alias::AliasTarget& target, const json::Value& args);

// {"count","nextCursor"?,"notes","total"} of `limit` paths from `offset`.
json::Value page(const std::vector<std::string_view>& paths, std::uint64_t offset, std::uint64_t limit);

// The `changed` member of a write's result; true when it has none.
json::Value flag_of(const json::Value& result);

// An unsigned 64-bit decimal offset: an optional `+`, then digits only.
std::optional<std::uint64_t> parse_offset(std::string_view text);

}  // namespace mcp::calls::compose
