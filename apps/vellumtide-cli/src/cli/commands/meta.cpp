/*
 * Turns the registry's listing into a JSON object, where `count` is the size the registry reports
 * and not the length of the array.
 */
#include "cli/commands/meta_list.hpp"

#include "engine/info.hpp"

namespace cli::commands::meta {

json::Value list_commands(Ctx& ctx) {
  json::Value commands = json::Value::array();
  for (const auto& info : ctx.registry.list(ctx.session)) commands.push_back(engine::info::to_json(info));
  json::Value out = json::Value::object();
  out["count"] = std::uint64_t(ctx.registry.size());
  out["commands"] = std::move(commands);
  return out;
}

}  // namespace cli::commands::meta
