// The vault health check: unresolved links, notes sharing a name, notes
// whose frontmatter is opened and never closed (or that cannot be read), and
// attachments no note links to. It reads the index and every note once and
// changes nothing; findings never make it fail.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <vector>

#include "cli/commands/ctx.hpp"

namespace cli::commands::doctor {

struct Found {
  std::vector<json::Value> duplicate_names;
  std::vector<json::Value> frontmatter;
  std::vector<std::string> orphan_attachments;
};

std::expected<json::Value, engine::error::Error> doctor(Ctx& ctx);

// The groups of two or more paths, in byte order of their names.
std::vector<json::Value> duplicate_names(const std::map<std::string, std::vector<std::string>>& groups);

}  // namespace cli::commands::doctor
