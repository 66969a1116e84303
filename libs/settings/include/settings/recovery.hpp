// Files beside the settings file: the damaged copy moved aside, the backup,
// and the writability probe of the folder. Copies of settings never become
// readable by others: a moved-aside copy and a new backup are owner-only.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "settings/error.hpp"

namespace quarn_settings::recovery {

// Renames `file` to "{stem}.broken-{secs}.{ext}" or, when taken,
// "{stem}.broken-{secs}-{n}.{ext}" (n = 1..1000) in its folder, and makes
// the copy owner-only; "too many broken copies" (already exists) when every
// name is taken. Returns the new path.
std::expected<std::filesystem::path, error::OsError> move_aside(const std::filesystem::path& file);

// The file's name with ".bak" appended, in the same folder.
std::filesystem::path backup_path(const std::filesystem::path& file);

// Writes `bytes` atomically to the backup of `file`. The backup is
// owner-only (0600); an existing backup is narrowed before it is replaced.
std::expected<void, error::OsError> write_backup(const std::filesystem::path& file, std::string_view bytes);

// Whether a file can be created in `folder`: creates a probe file
// ".quarn-settings-probe-{pid}" (another suffix when a crashed process left
// one behind) and deletes it at once.
std::expected<void, error::OsError> check_writable(const std::filesystem::path& folder);

}  // namespace quarn_settings::recovery
