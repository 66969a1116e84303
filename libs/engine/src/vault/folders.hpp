// Folder operations of the session: the folder path check, the indexed files
// of a folder, creating, deleting, and renaming a folder with every inbound
// link and bookmark carried along.
//
// Folder paths are used exactly as given (no trimming). A folder's files are
// the indexed paths below it, never a fresh listing of the disk, at most
// 64,000. A rename plans every link rewrite in memory first (at most
// 100,000 links and 64 MiB of planned text) and changes nothing when the
// plan, a bookmark check or the move on disk fails.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error.hpp"
#include "engine/vault/notes.hpp"

namespace engine::vault::session {
class Session;
}

namespace engine::vault::folders {

inline constexpr std::size_t kMaxFolderFiles = 64000;
inline constexpr std::size_t kMaxPathBytes = 4096;

using MoveMap = notes::MoveMap;

// `path` after moving folder `from` to `to`: `to` and the rest from the "/"
// after `from` on, or `path` unchanged when it is not below `from`.
std::string moved_path(std::string_view path, std::string_view from, std::string_view to);

// Whether `path` lies strictly below `folder` ("folder/...").
bool is_below(std::string_view path, std::string_view folder);

// The checks every folder operation runs first; changes nothing.
std::expected<void, error::Error> folder_path(const session::Session& s, std::string_view path);
// `folder_path`, and a folder must be there (`not_found` with the path alone).
std::expected<void, error::Error> existing_folder(const session::Session& s, std::string_view path);
// The indexed paths below the folder, in byte order.
std::expected<std::vector<std::string>, error::Error> folder_files(const session::Session& s, std::string_view path);

std::expected<void, error::Error> create_folder(session::Session& s, std::string_view path);
// Deletes to the trash or for good (by the files configuration), then drops
// the buffers and index entries of every file that was in it.
std::expected<void, error::Error> delete_folder(session::Session& s, std::string_view path);

// The link plan of a folder rename; reads notes, changes nothing.
std::expected<notes::Plan, error::Error> plan_folder_links(const session::Session& s, const MoveMap& moves);

// Moves the folder with its indexes, buffers and bookmarks and, when
// `update_links` is set, rewrites every inbound link. Refuses with `dirty`,
// before anything changes, when an edit buffer with unsaved changes is open
// at one of the new paths.
std::expected<notes::RenameReport, error::Error> rename_folder(session::Session& s, std::string_view from,
                                                               std::string_view to, bool update_links);

}  // namespace engine::vault::folders
