// What a tool call works with: the open session, the registry and the
// command ids by tool name, the start-up switches, the assistant's
// plugin-tool switches, the vault folder as given (it locates the running
// application) and the clock of the time rule. A context borrows all of it
// from its owner for one call and keeps nothing itself; the session is the
// only part a call may change.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>

#include "engine/registry.hpp"
#include "engine/vault/session.hpp"
#include "mcp/calls/switches.hpp"
#include "mcp/options.hpp"

namespace mcp::calls::context {

using Session = engine::vault::session::Session;
using Registry = engine::registry::Registry<Session>;
using Spec = Registry::Spec;
using Clock = std::chrono::steady_clock::time_point (*)();

// Tool name -> command id, for every registered command. Where two ids give
// one name, the first in id order has it.
using CommandsByTool = std::map<std::string, std::string, std::less<>>;

struct Context {
  Session& session;
  const Registry& registry;
  const CommandsByTool& commands_by_tool;
  Options options;
  const switches::Switches& switches;
  const std::string& vault;
  Clock clock;
};

}  // namespace mcp::calls::context
