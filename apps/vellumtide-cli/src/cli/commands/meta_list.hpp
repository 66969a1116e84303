// The listing of `commands`: every registered command in id order, with
// whether it may run on this session.
#pragma once

#include "cli/commands/ctx.hpp"

namespace cli::commands::meta {

json::Value list_commands(Ctx& ctx);

}  // namespace cli::commands::meta
