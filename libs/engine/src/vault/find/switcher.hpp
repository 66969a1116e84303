// The quick switcher: loose (subsequence) matching of note titles and
// aliases, `name#heading` and `name^block` queries, and the recent notes
// for an empty query. Reads only the note index and the folder listing.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>
#include <optional>
#include <string>
#include <string_view>

#include "engine/error.hpp"
#include "engine/spec.hpp"
#include "json/json.hpp"

namespace engine::vault::session {
class Session;
}

namespace engine::vault::find::switcher {

// Hits answered when `limit` is not given, and the most `limit` may ask for.
inline constexpr std::uint64_t kDefaultHits = 30;
inline constexpr std::uint64_t kMaxHits = 100;
inline constexpr std::size_t kMaxQueryChars = 200;
inline constexpr std::uint32_t kExactScore = 3000000;
inline constexpr std::uint32_t kPrefixBonus = 2000000;

struct SwitchHit {
  std::string kind;  // "note", "heading" or "block"
  std::string path;
  std::string title;
  std::optional<std::string> heading;
  std::optional<std::string> block;
  std::optional<std::string> alias;
  std::uint32_t score = 0;
  bool operator==(const SwitchHit&) const = default;
};

std::optional<std::uint32_t> fuzzy_score(std::string_view query, std::string_view candidate);

std::expected<json::Value, error::CommandError> command_switcher(session::Session& session,
                                                                 const json::Value& params);

// The declarations of the area, in registration order.
std::vector<spec::CommandSpec<session::Session>> specs();

}  // namespace engine::vault::find::switcher
