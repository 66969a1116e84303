// One named assistant connection as the settings document keeps it, with its
// readers, writers and checks. The engine never starts an agent or opens a
// connection: it reads, checks and stores these records. `env` values may be
// secrets; nothing here logs or shows them.
#pragma once

#include <array>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "engine/error.hpp"
#include "json/json.hpp"
#include "json/record.hpp"
#include "json/view.hpp"
#include "tomldoc/item.hpp"

namespace engine::ai::connections {

enum class ConnectionKind { Acp, Openai };
inline constexpr std::array<std::string_view, 2> kKindNames = {"acp", "openai"};

struct Connection {
  std::string id;
  std::string name;
  ConnectionKind kind = ConnectionKind::Acp;
  std::string command;
  std::map<std::string, std::string> env;
  std::string icon;
  std::string base_url;
  std::string model;
  std::string api_key_env;
  std::string system_prompt;

  // The first failing rule as a `settings` error.
  std::expected<void, error::Error> validate() const;

  tomldoc::Item to_toml() const;  // an inline table, keys in field order
  json::Value to_json() const;
  bool operator==(const Connection&) const = default;
};

// A table/object by key or the positional array; else "struct Connection".
json::ReadResult read(const json::View& v, Connection& out);

// The shared text rule: "connection {} is empty, exceeds {} bytes or
// contains control characters".
std::expected<void, error::Error> text(std::string_view field, std::string_view value, std::size_t max,
                                       bool required);
bool env_name(std::string_view name);
bool valid_url(std::string_view url);
error::Error invalid(std::string_view message);

}  // namespace engine::ai::connections
