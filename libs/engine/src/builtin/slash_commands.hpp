// The slash-menu commands: thirty insert commands that answer the text to
// insert at the caret and where the caret goes (`cursor`, and
// `selection_end` when a placeholder is to be selected), `slash.list` with
// the ranked menu entries and `slash.trigger_ok`. None edits a note; only
// `slash.canvas` writes, a new canvas file that never replaces anything.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "commands/toolkit.hpp"
#include "slash_kit/slash.hpp"

namespace engine::builtin::slash_commands {

// The thirty-two declarations, in registration order.
std::vector<commands::Spec> specs();

// The menu path of an insert command: "Insert" and its label.
std::vector<std::string> menu(std::string_view label);
// The insert reply: `cursor`, `selection_end` when given, `text`.
json::Value respond(std::string text, std::size_t cursor, std::optional<std::size_t> selection_end = std::nullopt);
// The insert reply of a callout of the kind the text names.
commands::Result callout_response(std::string_view kind);
// The menu entries `slash.list` ranks, in table order.
std::vector<slash_kit::slash::SlashEntry> entries();

commands::Result pure_body(commands::Session& s, const json::Value& params);
commands::Result table_body(commands::Session& s, const json::Value& params);
commands::Result callout_body(commands::Session& s, const json::Value& params);
commands::Result callout_kind_body(commands::Session& s, const json::Value& params);
commands::Result date_body(commands::Session& s, const json::Value& params);
commands::Result template_body(commands::Session& s, const json::Value& params);
commands::Result canvas_body(commands::Session& s, const json::Value& params);
commands::Result list_body(commands::Session& s, const json::Value& params);
commands::Result trigger_body(commands::Session& s, const json::Value& params);

}  // namespace engine::builtin::slash_commands
