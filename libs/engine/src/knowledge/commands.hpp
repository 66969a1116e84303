// The knowledge commands: ranked passages for a question, the same packed
// into a token budget, notes related to a note, and the size, age and
// rebuilding of the knowledge index. Every one runs on a read-only session
// too; search, context and related record how long their search took.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "commands/toolkit.hpp"
#include "knowledge/error.hpp"

namespace engine::knowledge::commands {

using engine::commands::Result;
using engine::commands::Session;

inline constexpr std::size_t kMaxQueryBytes = 8192;
inline constexpr std::uint64_t kMaxLimit = 50;
inline constexpr std::uint64_t kMaxBudget = 8000;

// `query`: a string, not blank, at most 8192 bytes; returned untrimmed.
std::expected<std::string, error::CommandError> query_param(const json::Value& params);
// An optional whole number from 1 to `max`; `fallback` when absent.
std::expected<std::uint64_t, error::CommandError> bounded_param(const json::Value& params, std::string_view name,
                                                               std::uint64_t fallback, std::uint64_t max);
error::CommandError failed(const ::knowledge::error::Error& e);
json::Value status_json(const Session& session);

Result search(Session& session, const json::Value& params);
Result context(Session& session, const json::Value& params);
Result related_notes(Session& session, const json::Value& params);
Result status(Session& session, const json::Value& params);
Result rebuild(Session& session, const json::Value& params);

// The declarations of the area, in registration order.
std::vector<engine::commands::Spec> specs();

}  // namespace engine::knowledge::commands
