// Saved agenda queries, kept in `.vellumtide/calendar-filters.json` as a
// pretty-printed JSON list in the order names were first saved.
//
// Reading never fails: a missing, unreadable, oversized (over
// `kMaxFileBytes`) or invalid file lists as empty. A save or delete never
// replaces a file that exists but cannot be read (it fails naming it), and
// a save never writes a file the reader would refuse.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "calendar/query.hpp"
#include "engine/error.hpp"
#include "json/json.hpp"

namespace engine::vault::session {
class Session;
}

namespace engine::calendar::filters {

using Session = vault::session::Session;
using Result = std::expected<json::Value, error::CommandError>;
using ::calendar::query::SavedFilter;

inline constexpr std::string_view kPath = ".vellumtide/calendar-filters.json";
inline constexpr std::size_t kMaxFileBytes = 262144;
inline constexpr std::size_t kMaxFilters = 100;
inline constexpr std::size_t kMaxNameChars = 80;

std::vector<SavedFilter> saved_filters(Session& s);
std::expected<void, error::CommandError> write(Session& s, const std::vector<SavedFilter>& list);
// The file's text for a list.
std::string encode(const std::vector<SavedFilter>& list);

Result list(Session& s, const json::Value& params);
Result save(Session& s, const json::Value& params);
Result delete_filter(Session& s, const json::Value& params);

}  // namespace engine::calendar::filters
