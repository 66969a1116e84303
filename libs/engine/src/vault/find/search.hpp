// The `search` command: full-text queries through the search index, and
// queries written between slashes as a bounded regular-expression scan of
// the notes' saved text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/error.hpp"
#include "engine/spec.hpp"
#include "json/json.hpp"

namespace engine::vault::session {
class Session;
}

namespace engine::vault::find::search {

// Hits answered when `limit` is not given, and the most `limit` may ask for.
inline constexpr std::uint64_t kDefaultHits = 20;
inline constexpr std::uint64_t kMaxHits = 200;
inline constexpr std::size_t kMaxScanNotes = 50000;
inline constexpr std::size_t kMaxScanBytes = 1048576;
inline constexpr std::size_t kMaxMatchesPerLine = 50;
inline constexpr std::size_t kMaxSnippets = 3;
inline constexpr std::size_t kSnippetChars = 200;
inline constexpr std::uint32_t kMaxScore = 65535;

// The pattern of a query written between slashes, or nothing.
std::optional<std::string_view> regex_pattern(std::string_view query);

std::expected<json::Value, error::CommandError> command_search(session::Session& session, const json::Value& params);

// The declarations of the area, in registration order.
std::vector<spec::CommandSpec<session::Session>> specs();

}  // namespace engine::vault::find::search
