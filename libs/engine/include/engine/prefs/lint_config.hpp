// The linter's switches and per-rule settings in the session configuration
// (`lint` key). Rule ids are any text here; the linter gives them meaning.
// `severities` is kept in byte order of its keys. Readers check kinds only;
// `validate` checks sizes, blank ids and severity words, and `repair`
// replaces the whole record when any check fails. A plain value.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <vector>

#include "engine/error.hpp"
#include "json/json.hpp"
#include "json/record.hpp"
#include "json/view.hpp"
#include "tomldoc/item.hpp"

namespace engine::prefs::lint_config {

struct LintConfig {
  bool enabled = true;
  bool learn_style = true;
  bool learn_list_marker = true;
  bool learn_date_format = true;
  bool fix_on_save = false;
  bool spelling = false;
  std::vector<std::string> disabled;                // at most 64, none blank
  std::map<std::string, std::string> severities;    // at most 64; "error", "warning", "info"

  std::expected<void, error::Error> validate() const;
  std::vector<std::string> repair();

  bool operator==(const LintConfig&) const = default;
};

json::ReadResult read(const json::View& v, LintConfig& out);  // "struct LintConfig"
tomldoc::Item to_toml(const LintConfig& c);                   // inline table, field order
json::Value to_json(const LintConfig& c);

}  // namespace engine::prefs::lint_config
