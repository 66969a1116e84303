// The `batch.` commands: batch review over the session. `start` chooses the
// notes and the checks, `step` reads queued notes into proposals within a
// time budget, `decide` records the user's decisions and `apply` writes the
// accepted changes, one edit per note: an open note's buffer takes it
// through `Session::lint_commit`, the other notes are written together
// through `Session::write_notes`.
// Nothing is written before `apply`; a refused call leaves the batch state
// as it was; one note's failure never stops the others.
#pragma once

#include <string_view>
#include <vector>

#include "batch/propose.hpp"
#include "commands/toolkit.hpp"

namespace engine::batch::commands {

inline constexpr std::size_t kMaxNoteBytes = 2097152;
inline constexpr std::size_t kMaxListed = 5000;
inline constexpr std::int64_t kDefaultBudgetMs = 8, kMaxBudgetMs = 1000;
// `apply` closes a group of notes written with one pass of syncs once their
// new text reaches this size.
inline constexpr std::size_t kApplyGroupBytes = 32 * 1024 * 1024;

// The eight declarations, in registration order.
std::vector<engine::commands::Spec> specs();

// Under `.vellumtide/` or `.obsidian/`: never queued.
bool reserved(std::string_view path);
json::Value progress(const state::BatchState& batch);
// A proposal's JSON form (keys in byte order).
json::Value proposal_json(const types::Proposal& p);
// Reads one note into its proposal as a step does.
types::Proposal read_note(engine::commands::Session& s, std::string_view path);

engine::commands::Result start(engine::commands::Session& s, const json::Value& params);
engine::commands::Result step(engine::commands::Session& s, const json::Value& params);
engine::commands::Result cancel(engine::commands::Session& s, const json::Value& params);
engine::commands::Result status(engine::commands::Session& s, const json::Value& params);
engine::commands::Result proposals(engine::commands::Session& s, const json::Value& params);
engine::commands::Result proposal(engine::commands::Session& s, const json::Value& params);
engine::commands::Result decide(engine::commands::Session& s, const json::Value& params);
engine::commands::Result apply(engine::commands::Session& s, const json::Value& params);

}  // namespace engine::batch::commands
