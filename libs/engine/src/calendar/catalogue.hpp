// The declarations of the `calendar.` commands, in registration order: the
// views, the saved filters and the reminders. The event, bulk, feed and
// Google-calendar commands join this list as their handlers land.
#pragma once

#include <vector>

#include "engine/spec.hpp"

namespace engine::vault::session {
class Session;
}

namespace engine::calendar {

std::vector<spec::CommandSpec<vault::session::Session>> specs();

}  // namespace engine::calendar
