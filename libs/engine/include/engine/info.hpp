// The public description of one command, as front ends list it.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "engine/params.hpp"
#include "json/json.hpp"

namespace engine::info {

struct CommandInfo {
  std::string id;
  std::string label;
  std::vector<std::string> menu_path;
  std::optional<std::string> shortcut;
  std::vector<params::ParamSpec> params;
  std::string doc;
  bool enabled = false;

  bool operator==(const CommandInfo&) const = default;
};

json::Value to_json(const CommandInfo& info);
json::Value to_json(const std::vector<CommandInfo>& list);

}  // namespace engine::info
