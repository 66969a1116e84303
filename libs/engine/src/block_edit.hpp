// The block and JSON-block commands: list the top-level blocks of a note,
// move, duplicate, delete or convert one, and format or minify the JSON of
// a code block. Each edit reads the note's current text (the open buffer's
// when the note is open), makes one pure edit and commits the whole new text
// through `Session::lint_commit`: one undo step of the buffer, or a write of
// the note. A failed command changes nothing.
#pragma once

#include <vector>

#include "commands/toolkit.hpp"

namespace engine::block_edit {

// The seven declarations, in registration order.
std::vector<commands::Spec> specs();

commands::Result list(commands::Session& s, const json::Value& params);
commands::Result move_it(commands::Session& s, const json::Value& params);
commands::Result duplicate(commands::Session& s, const json::Value& params);
commands::Result delete_it(commands::Session& s, const json::Value& params);
commands::Result turn(commands::Session& s, const json::Value& params);
commands::Result format_json(commands::Session& s, const json::Value& params);
commands::Result minify_json(commands::Session& s, const json::Value& params);

}  // namespace engine::block_edit
