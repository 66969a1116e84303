// The folder rule every folder setting of the session configuration obeys:
// a vault-relative path that stays inside the vault and out of the reserved
// folders. It looks at the text only (never at the disk), never fails and
// changes nothing; a refusal is a message quoting the path as given, which
// the caller wraps into its own error or repair note.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace engine::prefs::config {

// Success, or one of:
//   "`{}` is absolute"               leading `/` or `\`, or a drive letter `C:`
//   "`{}` may not contain `..`"      a `..` segment anywhere
//   "`{}` uses a reserved folder"    a `.vellumtide` or `.obsidian` segment at
//                                    any depth, in any ASCII letter case
// The empty path passes (it names the vault root).
std::expected<void, std::string> check_folder_path(std::string_view path);

}  // namespace engine::prefs::config
