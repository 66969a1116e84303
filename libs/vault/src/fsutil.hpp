// Small POSIX helpers shared by the vault's operations.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace vault::detail {

// realpath(3); nothing when it fails (errno tells why).
std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path);

// Where a path that may not exist yet would really be: the canonical form of
// its deepest existing ancestor with the rest appended.
std::filesystem::path real_location(const std::filesystem::path& path);

// `path` is `root` or below it, compared component by component.
bool within(const std::filesystem::path& root, const std::filesystem::path& path);

// The first component of `path` below `root` (empty when `path` is `root`);
// `path` must be within `root`.
std::string_view first_component_below(const std::filesystem::path& root, const std::filesystem::path& path);

// create_directories with bits 0777; 0 or the errno.
int create_dirs(const std::filesystem::path& path);

// renameat2 with RENAME_NOREPLACE, or a check and a plain rename on a file
// system without it; 0 or the errno (EEXIST when the destination is there).
int rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to);

bool same_entry(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace vault::detail
