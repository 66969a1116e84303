// Shared helpers of the linter's tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lint/check.hpp"
#include "lint/context.hpp"
#include "lint/fix.hpp"
#include "lint/rules.hpp"

#include <algorithm>
#include <initializer_list>

namespace lint::testing {

// The context of a vault with no titles and nothing learned, with only the
// given rules on (every rule but spelling when none is given).
inline model::Context only(std::initializer_list<std::string_view> on = {}) {
  model::Context c;
  if (on.size() == 0) return c;
  for (const auto& r : rules::catalogue()) {
    c.rules.enabled[std::string(r.id)] = std::find(on.begin(), on.end(), r.id) != on.end();
  }
  return c;
}
inline model::Context only(std::string_view rule) { return only({rule}); }

inline std::vector<model::Issue> issues(std::string_view text, const model::Context& c) {
  return check(text, c).issues;
}

inline std::vector<std::string> messages(std::string_view text, const model::Context& c) {
  std::vector<std::string> out;
  for (const auto& i : issues(text, c)) out.push_back(i.message);
  return out;
}

// The text with every issue's main fix applied, one by one from the last.
inline std::string all_fixed(std::string_view text, const model::Context& c) {
  return fix::apply_all_safe(text, issues(text, c)).text;
}

}  // namespace lint::testing
