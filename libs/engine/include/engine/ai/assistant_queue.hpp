// The queue of the assistant's pending writes, held by the session for its
// life and never stored: changes wait here until the user accepts or rejects
// them. No operation of this program queues a new change; a change taken out
// for an accept that did not apply goes back at the end.
//
// Promises: ids are unique in the queue; `highest` never decreases; a change
// that carries `old` is applied only while the note holds exactly that text
// (compared byte for byte).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/error.hpp"
#include "json/json.hpp"

namespace engine::vault::session {
class Session;
}

namespace engine::ai::assistant_queue {

namespace kind {
struct Create {};
struct Modify {};
struct Delete {};
struct Rename {};
// A change the engine does not carry out; the user applies it from the
// application's panel.
struct Opaque {
  std::string detail;
};
}  // namespace kind
using PendingKind = std::variant<kind::Create, kind::Modify, kind::Delete, kind::Rename, kind::Opaque>;

std::string_view kind_name(const PendingKind& kind);

struct PendingChange {
  std::uint64_t id = 0;
  PendingKind kind;
  std::string path;  // the note acted on; for a rename the one renamed
  std::string tool;  // the assistant tool that asked, reported as it is
  std::optional<std::string> old;  // the note's text when queued
  std::optional<std::string> new_text;  // the text to write, or the rename target
  std::uint64_t created_at = 0;
};

struct Queue {
  std::vector<PendingChange> changes;  // queue order
  std::uint64_t highest = 0;           // the highest id the queue has held

  // The one insertion: at the end, raising `highest` to the change's id.
  void put_back(PendingChange change);
  // Takes the change out; none when no change has that id.
  std::optional<PendingChange> take(std::uint64_t id);
  std::vector<std::uint64_t> ids() const;
};

// Applied carries the change's path; opaque changes are never applied.
struct Applied {
  std::string path;
};
struct Opaque {};
using PendingApply = std::variant<Applied, Opaque>;

json::Value pending_row(const PendingChange& change);
// `count` and `pending`, the rows in queue order.
json::Value pending_json(const std::vector<PendingChange>& changes);

// The refusal of an accept: a failed `assistant.accept` with code `conflict`.
error::Error conflict(std::string_view message);

// Carries one change out through the session's note operations after its
// checks; a refused check is a `conflict`, a failed note operation its own
// error.
std::expected<PendingApply, error::Error> apply_pending(vault::session::Session& s, const PendingChange& change);

}  // namespace engine::ai::assistant_queue
