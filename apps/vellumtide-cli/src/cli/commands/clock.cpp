/*
 * Passes the engine's local UTC offset on to the command layer.
 */
#include "cli/commands/clock.hpp"

#include "engine/calendar/clock.hpp"

namespace cli::commands::clock {

std::int32_t local_utc_offset_minutes() { return engine::calendar::clock::local_utc_offset_minutes(); }

}  // namespace cli::commands::clock
