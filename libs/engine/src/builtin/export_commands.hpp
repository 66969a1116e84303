// The export area's commands. `file.export_whiteboard_svg` saves SVG text
// rendered elsewhere into the vault, refusing to overwrite anything and
// refusing text that could run script in a viewer.
#pragma once

#include <string_view>
#include <vector>

#include "commands/toolkit.hpp"

namespace engine::builtin::export_commands {

using commands::Result;
using commands::Session;
using commands::Spec;

// The declarations of the area, in registration order.
std::vector<Spec> specs();

Result export_whiteboard_svg(Session& session, const json::Value& params);

// True when the text holds `<script`, `<foreignObject`, an attribute whose
// name begins with `on`, or a `javascript:` link (ASCII case ignored).
bool holds_active_content(std::string_view svg);

}  // namespace engine::builtin::export_commands
