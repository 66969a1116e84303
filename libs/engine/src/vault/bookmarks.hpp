// The bookmark list of a vault: `.vellumtide/bookmarks.json`, read whole and
// written whole on every change, in a fixed pretty-printed form.
//
// Promises: the file is at most 1 MiB and 1024 entries, every entry passes
// `Session::validate_bookmark_target` and no two share (path, heading); a
// damaged file is refused by every operation and never rewritten; a failed
// change leaves the file as it was. The session keeps no copy of the list.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error.hpp"
#include "engine/vault/bookmark.hpp"

namespace engine::vault::session {
class Session;
}

namespace engine::vault::bookmarks {

inline constexpr std::string_view kFile = ".vellumtide/bookmarks.json";
inline constexpr std::size_t kMaxBytes = 1048576;
inline constexpr std::size_t kMaxEntries = 1024;
inline constexpr std::size_t kMaxPathBytes = 4096;
inline constexpr std::size_t kMaxLabelBytes = 1024;

// The written form: "[]" for no entries, else a two-space pretty array of
// objects with `path`, `heading` and `title` (null when absent), no final
// line feed.
std::string encode(const std::vector<Bookmark>& list);

// The entries of the file's text, shape-checked only (not the target rules):
// `settings` "invalid bookmarks: {}" with the JSON reader's message.
std::expected<std::vector<Bookmark>, error::Error> decode(std::string_view text);

// Whether two entries name the same target (absent heading equals absent).
bool same_target(const Bookmark& a, const Bookmark& b);

// `settings` "duplicate bookmark target"-style check: the index of the first
// entry that repeats an earlier target, or none.
std::optional<std::size_t> first_repeat(const std::vector<Bookmark>& list);

// Appends the target; false (nothing written, title kept) when it is there.
std::expected<bool, error::Error> add_bookmark(session::Session& s, std::string_view path,
                                               const std::optional<std::string>& heading,
                                               const std::optional<std::string>& title);
// Removes exactly the target; false (nothing written) when it is not there.
std::expected<bool, error::Error> remove_bookmark(session::Session& s, std::string_view path,
                                                  const std::optional<std::string>& heading);

}  // namespace engine::vault::bookmarks
