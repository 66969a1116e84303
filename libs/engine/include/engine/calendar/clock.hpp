// The machine's local UTC offset, for every "now" that is meant as local
// time when the caller gives none.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace engine::calendar::clock {

// Minutes east of Greenwich, learnt once per process by running
// `date +%z` and kept for the rest of the run; 0 when the program cannot be
// run or prints anything but an offset.
std::int32_t local_utc_offset_minutes();

// The offset of one `date +%z` answer: after trimming, a sign, two hour
// digits (at most 14) and two minute digits (at most 59); none otherwise.
std::optional<std::int32_t> parse_utc_offset(std::string_view answer);

}  // namespace engine::calendar::clock
