// Small pieces shared by the writers and checks of the configuration records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "json/json.hpp"
#include "tomldoc/item.hpp"

namespace engine::prefs::detail {

// A TOML integer is a signed 64-bit number, so every value of the list fits.
inline tomldoc::Item toml_u32_list(const std::vector<std::uint32_t>& values) {
  std::vector<tomldoc::Item> items;
  items.reserve(values.size());
  for (auto v : values) items.push_back(tomldoc::Item::integer(v));
  return tomldoc::Item::array(std::move(items));
}

// Order and duplicates are kept, and an empty vector gives an empty array.
inline tomldoc::Item toml_string_list(const std::vector<std::string>& values) {
  std::vector<tomldoc::Item> items;
  items.reserve(values.size());
  for (const auto& v : values) items.push_back(tomldoc::Item::string(v));
  return tomldoc::Item::array(std::move(items));
}

// Starts from an explicit array so that an empty list is written as an empty array and not as
// null.
inline json::Value json_list(const auto& values) {
  json::Value out = json::Value::array();
  for (const auto& v : values) out.push_back(v);
  return out;
}

}  // namespace engine::prefs::detail
