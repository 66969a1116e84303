// The knowledge retrieval settings of the session configuration
// (`knowledge` key). Readers check kinds and the u32 range only; the
// bounds and the folder rule on `excluded` are `validate`'s, and `repair`
// replaces the whole record when any of them is broken. `excluded` keeps
// its entries exactly as written. A plain value: copies are deep.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "engine/error.hpp"
#include "json/json.hpp"
#include "json/record.hpp"
#include "json/view.hpp"
#include "tomldoc/item.hpp"

namespace engine::prefs::knowledge_config {

struct KnowledgeConfig {
  bool auto_context = true;
  bool show_sources = true;
  std::uint32_t passages = 6;        // 1..=20
  std::uint32_t token_budget = 1200;  // 200..=8000
  bool follow_links = true;
  bool use_tags = true;
  bool learn_vocab = true;
  bool prefer_recent = false;
  std::vector<std::string> excluded;  // at most 100 folders

  std::expected<void, error::Error> validate() const;
  std::vector<std::string> repair();

  bool operator==(const KnowledgeConfig&) const = default;
};

json::ReadResult read(const json::View& v, KnowledgeConfig& out);  // "struct KnowledgeConfig"
tomldoc::Item to_toml(const KnowledgeConfig& c);                   // inline table, field order
json::Value to_json(const KnowledgeConfig& c);

}  // namespace engine::prefs::knowledge_config
