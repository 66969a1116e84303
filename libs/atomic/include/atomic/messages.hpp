// The sentences a failed save is reported with. Each names the path the
// caller asked for, keeps the kind and number of its cause and, when a file
// was there to be replaced, says that it was left as it was.
#pragma once

#include <filesystem>
#include <string>

#include "atomic/error.hpp"

namespace quarn_atomic {

inline constexpr const char* kUnchangedSuffix = "; the original file was not changed";

// The path as shown in messages: invalid UTF-8 replaced by U+FFFD.
std::string display(const std::filesystem::path& path);

// Creating or writing the temporary file failed; `folder` is the folder of
// the resolved target.
Error write_error(const std::filesystem::path& path, const std::filesystem::path& folder, const Error& cause,
                  bool target_existed);
// Moving the temporary file over the target failed.
Error rename_error(const std::filesystem::path& path, const Error& cause, bool target_existed);
// The existing target cannot be opened for writing.
Error read_only_error(const std::filesystem::path& path, const Error& cause);
// The temporary file cannot take the replaced file's mode.
Error permissions_error(const std::filesystem::path& path, const Error& cause);

}  // namespace quarn_atomic
