// The parsers of git's machine-readable output. Pure: they see only bytes,
// never fail other than through their error value, and stop at their caps.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "git/error.hpp"
#include "git/model.hpp"

namespace git::status {
// `status --porcelain=v2 --branch -z` output; `truncated` when the output
// was cut at its limit (the last, possibly partial, record is dropped).
std::expected<model::Status, Error> parse(std::string_view out, bool truncated);
}  // namespace git::status

namespace git::diff {
// A unified diff (`-U3`), cut after its last line feed when `truncated`.
std::expected<model::Diff, Error> parse(std::string_view out, bool truncated);
}  // namespace git::diff

namespace git::history {
// `log --format=%H%x1f%an%x1f%aI%x1f%s -z` text; at most 500 records.
std::expected<std::vector<model::Commit>, Error> parse(std::string_view text);
}  // namespace git::history
