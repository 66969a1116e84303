/*
 * Reads, checks and writes the lint settings: a set of switches, a list of disabled rules and a
 * map from rule id to severity. Severities stay plain strings from reading to writing, and only
 * `validate` compares them with the known words. `repair` relies on that same check and answers a
 * failure by resetting the section.
 */
#include "engine/prefs/lint_config.hpp"

#include <fmt/format.h>

#include "stored_form.hpp"
#include "text/unicode.hpp"

namespace engine::prefs::lint_config {

namespace {

// Applies to the disabled list and the severity map separately, so 64 entries in each still pass.
constexpr std::size_t kMaxRules = 64;

// The comparison is exact, so `Warning` is not accepted.
bool is_severity(std::string_view s) { return s == "error" || s == "warning" || s == "info"; }

}  // namespace

std::expected<void, error::Error> LintConfig::validate() const {
  auto fail = [](std::string message) { return std::unexpected(error::Error::config(message)); };
  if (disabled.size() > kMaxRules || severities.size() > kMaxRules) {
    return fail(fmt::format("lint: at most {} rules", kMaxRules));
  }
  for (const auto& id : disabled) {
    // An id made only of whitespace counts as empty. Whether the id names an existing rule is not
    // checked here.
    if (text::trim(id).empty()) return fail("lint.disabled: a rule id must not be empty");
  }
  for (const auto& [id, severity] : severities) {
    if (!is_severity(severity)) {
      return fail(fmt::format("lint.severities.{}: `{}` is not one of error, warning, info", id, severity));
    }
  }
  return {};
}

// A single bad severity also discards the switches and the disabled list, since the section is
// replaced as a whole. The returned note does not say which value was at fault; a caller that
// needs this has to call `validate` first.
std::vector<std::string> LintConfig::repair() {
  if (validate()) return {};
  *this = LintConfig{};
  return {"lint: the bad values are replaced by the defaults"};
}

json::ReadResult read(const json::View& v, LintConfig& out) {
  LintConfig c;
  auto r = json::read_record(v, "LintConfig",
                             {
                                 json::defaulted("enabled", c.enabled),
                                 json::defaulted("learn_style", c.learn_style),
                                 json::defaulted("learn_list_marker", c.learn_list_marker),
                                 json::defaulted("learn_date_format", c.learn_date_format),
                                 json::defaulted("fix_on_save", c.fix_on_save),
                                 json::defaulted("spelling", c.spelling),
                                 json::defaulted("disabled", c.disabled),
                                 json::defaulted("severities", c.severities),
                             });
  // A failed reading leaves `out` with its earlier content.
  if (r) out = std::move(c);
  return r;
}

tomldoc::Item to_toml(const LintConfig& c) {
  auto t = tomldoc::Item::inline_table();
  t.set("enabled", tomldoc::Item::boolean(c.enabled));
  t.set("learn_style", tomldoc::Item::boolean(c.learn_style));
  t.set("learn_list_marker", tomldoc::Item::boolean(c.learn_list_marker));
  t.set("learn_date_format", tomldoc::Item::boolean(c.learn_date_format));
  t.set("fix_on_save", tomldoc::Item::boolean(c.fix_on_save));
  t.set("spelling", tomldoc::Item::boolean(c.spelling));
  t.set("disabled", detail::toml_string_list(c.disabled));
  // The map becomes a nested table with the rule ids as keys, the shape that `validate` also uses
  // in its messages, such as `lint.severities.` followed by the id.
  auto severities = tomldoc::Item::inline_table();
  for (const auto& [id, severity] : c.severities) severities.set(id, tomldoc::Item::string(severity));
  t.set("severities", std::move(severities));
  return t;
}

json::Value to_json(const LintConfig& c) {
  // Starts as an object, so an empty map is written as an empty object rather than null.
  json::Value severities = json::Value::object();
  for (const auto& [id, severity] : c.severities) severities[id] = severity;
  return json::Value{{"enabled", c.enabled},
                     {"learn_style", c.learn_style},
                     {"learn_list_marker", c.learn_list_marker},
                     {"learn_date_format", c.learn_date_format},
                     {"fix_on_save", c.fix_on_save},
                     {"spelling", c.spelling},
                     {"disabled", detail::json_list(c.disabled)},
                     {"severities", std::move(severities)}};
}

}  // namespace engine::prefs::lint_config
