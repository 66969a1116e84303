// The declarations of the `calendar.` commands, in registration order: the
// views, the event commands, the bulk commands, the saved filters, the
// reminders, the feeds and the Google calendars.
#pragma once

#include <vector>

#include "engine/spec.hpp"

namespace engine::vault::session {
class Session;
}

namespace engine::calendar {

std::vector<spec::CommandSpec<vault::session::Session>> specs();

}  // namespace engine::calendar
