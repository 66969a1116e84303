/*
 * Converts `CommandInfo` records to JSON and back. `read` takes the shape that `to_json` writes,
 * with `shortcut` as the one field that may be missing.
 */
#include "engine/info.hpp"

namespace engine::info {

json::Value to_json(const CommandInfo& info) {
  json::Value v = json::Value::object();
  v["doc"] = info.doc;
  v["enabled"] = info.enabled;
  v["id"] = info.id;
  v["label"] = info.label;
  v["menu_path"] = info.menu_path;
  json::Value params = json::Value::array();
  for (const auto& p : info.params) params.push_back(params::to_json(p));
  v["params"] = std::move(params);
  // Without a shortcut the key is still written, as null, so each object has the same keys.
  v["shortcut"] = info.shortcut ? json::Value(*info.shortcut) : json::Value(nullptr);
  return v;
}

json::Value to_json(const std::vector<CommandInfo>& list) {
  json::Value v = json::Value::array();
  for (const auto& info : list) v.push_back(to_json(info));
  return v;
}

}  // namespace engine::info

namespace engine::info {

json::ReadResult read(const json::View& v, CommandInfo& out) {
  CommandInfo info;
  auto r = json::read_record(
      v, "CommandInfo",
      {json::required("id", info.id), json::required("label", info.label), json::required("menu_path", info.menu_path),
       json::custom("shortcut", false,
                    [&](const json::View& s) -> json::ReadResult {
                      // Null leaves the shortcut unset, so a record written without one reads back
                      // the same.
                      if (s.is_null()) return {};
                      std::string text;
                      auto sr = json::read(s, text);
                      if (sr) info.shortcut = std::move(text);
                      return sr;
                    }),
       json::custom("params", true,
                    [&](const json::View& p) { return json::read(p, info.params); }),
       json::required("doc", info.doc), json::required("enabled", info.enabled)});
  // The fields are read into a local record first, so `out` keeps its old value when the read
  // fails.
  if (r) out = std::move(info);
  return r;
}

}  // namespace engine::info
