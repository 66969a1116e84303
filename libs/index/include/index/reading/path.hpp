// The one rule for vault-relative paths entering the index, and the helpers
// derived from it. Pure text functions on borrowed input; only `validate`
// can fail, and it never changes its input.
//
// A valid path uses `/` separators only, is at most 4096 bytes after
// trimming, and has no empty, `.`, `..` or hidden (dot-leading) segment.
// Note paths end in `.md` (ASCII case-insensitive); attachment paths do not.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index/error.hpp"

namespace vt::index::reading::path {

inline constexpr std::size_t MAX_PATH_BYTES = 4096;

// The trimmed path when acceptable as a note (`is_file` false) or as an
// attachment (`is_file` true), else the first error found.
std::expected<std::string, error::Error> validate(std::string_view path, bool is_file);

// First segment has >= 2 chars, an ASCII letter then a colon.
bool is_drive_prefix(std::string_view path);

// True when the last three bytes are `.md` in any ASCII case.
bool has_md(std::string_view path);

// The path without a final `.md` (any ASCII case), or none.
std::optional<std::string_view> strip_md(std::string_view path);

// The path without `.md`, else the whole path.
std::string_view base(std::string_view path);

// File name without folders and without `.md`: the title of a note.
std::string_view stem(std::string_view path);

// The path itself, then the rest after each `/`: a/b/c -> a/b/c, b/c, c.
std::vector<std::string_view> suffixes(std::string_view path);

}  // namespace vt::index::reading::path
