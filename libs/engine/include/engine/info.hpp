// The public description of one command, as front ends list it.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "engine/params.hpp"
#include "json/json.hpp"
#include "json/record.hpp"
#include "json/view.hpp"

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

// Reads one description; every key but `shortcut` must be present.
json::ReadResult read(const json::View& v, CommandInfo& out);

}  // namespace engine::info
