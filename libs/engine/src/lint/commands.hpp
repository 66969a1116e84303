// The lint commands: check a note, apply one fix or every safe fix, list the
// rules, dismiss an issue, show and clear the dismissed issues, and report
// the learned style. Handlers keep nothing between calls: issues are
// recomputed from the note's current text each time and named by their key.
#pragma once

#include <vector>

#include "commands/toolkit.hpp"

namespace engine::lint::commands {

using engine::commands::Result;
using engine::commands::Session;

Result check_note(Session& s, const json::Value& params);
Result fix_one(Session& s, const json::Value& params);
Result fix_all_safe(Session& s, const json::Value& params);
Result rules_list(Session& s, const json::Value& params);
Result dismiss(Session& s, const json::Value& params);
Result state(Session& s, const json::Value& params);
Result state_clear(Session& s, const json::Value& params);
Result style_report(Session& s, const json::Value& params);

// The declarations of the area, in registration order.
std::vector<engine::commands::Spec> specs();

}  // namespace engine::lint::commands
