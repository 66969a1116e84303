// Moving an item into one trash folder under the first free candidate name.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "vault/error.hpp"

namespace vault::detail {

inline constexpr int kTrashSuffixes = 1000;

// Tries `name`, then `name.1` to `name.1000` in `trash_folder`; a candidate
// is free when nothing (not even a dangling link) is there. `TrashFull` when
// none is.
std::expected<std::filesystem::path, Error> move_into_trash(const std::filesystem::path& item,
                                                            const std::filesystem::path& trash_folder,
                                                            std::string_view name);

}  // namespace vault::detail
