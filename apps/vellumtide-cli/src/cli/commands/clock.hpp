// The local UTC offset in minutes, learnt once per process from `date +%z`;
// 0 when that program cannot be run or prints anything unexpected.
#pragma once

#include <cstdint>

namespace cli::commands::clock {

std::int32_t local_utc_offset_minutes();

}  // namespace cli::commands::clock
