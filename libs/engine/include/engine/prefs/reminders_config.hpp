// The reminder settings of the session configuration (`reminders` key):
// quiet hours, default reminder offsets and snooze lengths. Readers check
// kinds and the u32 range only; the bounds are `validate`'s, and `repair`
// replaces the whole record when any of them is broken. A plain value:
// copies are deep, lists keep order and repetitions.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "engine/error.hpp"
#include "json/json.hpp"
#include "json/record.hpp"
#include "json/view.hpp"
#include "tomldoc/item.hpp"

namespace engine::prefs::reminders_config {

struct RemindersConfig {
  bool quiet_enabled = false;
  std::uint32_t quiet_start = 1320;  // minutes after local midnight (22:00)
  std::uint32_t quiet_end = 420;     // 07:00
  std::vector<std::uint32_t> default_minutes;
  std::vector<std::uint32_t> snooze_minutes = {5, 15, 60};

  // The first broken bound as a `config` error; never changes the record.
  std::expected<void, error::Error> validate() const;
  // No notes when `validate` passes; otherwise the record becomes the
  // default and the one note says so. Never fails.
  std::vector<std::string> repair();

  bool operator==(const RemindersConfig&) const = default;
};

json::ReadResult read(const json::View& v, RemindersConfig& out);  // "struct RemindersConfig"
tomldoc::Item to_toml(const RemindersConfig& c);                   // inline table, field order
json::Value to_json(const RemindersConfig& c);

}  // namespace engine::prefs::reminders_config
