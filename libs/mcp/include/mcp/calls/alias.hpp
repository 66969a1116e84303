// The alias tools: task-shaped tools for agents, each running one engine
// command with the caller's arguments unchanged (a straight alias) or a
// short program of engine commands (a composed alias). The table is
// constant: 24 records with unique names, built anew on every call.
#pragma once

#include <string_view>
#include <variant>
#include <vector>

#include "engine/params.hpp"

namespace mcp::calls::alias {

enum class Composed {
  ReadNote,
  ListNotes,
  CreateNote,
  WriteNote,
  AppendNote,
  PatchFrontmatter,
  NotesByTag,
  ListCommands,
  RunCommand,
};

struct Command {
  std::string_view id;
};

using AliasTarget = std::variant<Command, Composed>;

struct Alias {
  std::string_view name;
  std::string_view description;
  AliasTarget target;
  std::vector<engine::params::ParamSpec> params;
};

std::vector<Alias> aliases();

// Whether any alias has this name.
bool is_alias_name(std::string_view name);

}  // namespace mcp::calls::alias
