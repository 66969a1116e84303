/*
 * Holds proposed vault changes until they are accepted, and applies them. apply_pending picks an
 * apply overload by the kind of the change; each overload compares the vault with what was
 * recorded at queueing time before it calls the session to write. A mismatch is reported through
 * conflict and leaves the vault as it was. The queue is not altered by applying: the caller takes
 * a change out first and puts it back if it was not applied.
 */
#include "engine/ai/assistant_queue.hpp"

#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>

#include "engine/vault/session.hpp"

namespace engine::ai::assistant_queue {

using error::Error;
using vault::session::Session;

namespace {

json::Value text_or_null(const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(nullptr); }

// Whether the path, resolved inside the vault, names any entry whose
// metadata can be read; a path that does not resolve counts as absent.
bool exists(const Session& s, std::string_view path) {
  auto resolved = s.vault.resolve(path);
  if (!resolved) return false;
  struct stat st {};
  // lstat does not follow links, so a symbolic link whose target is missing still counts as an
  // existing entry.
  return ::lstat(resolved->c_str(), &st) == 0;
}

// The note's text as a modify or delete checks it.
std::expected<std::string, Error> current(const Session& s, std::string_view path) {
  auto p = s.note_path(path);
  if (!p) return std::unexpected(p.error());
  return s.read_text(*p);
}


// Anything found at the path is a conflict, so a create does not replace an entry that appeared in
// the meantime. A change without text creates an empty note.
std::expected<PendingApply, Error> apply(Session& s, const PendingChange& c, const kind::Create&) {
  if (exists(s, c.path)) {
    return std::unexpected(conflict(fmt::format("`{}` exists now; it did not when the change was queued", c.path)));
  }
  if (auto ok = s.create_note(c.path, c.new_text.value_or("")); !ok) return std::unexpected(ok.error());
  return Applied{c.path};
}

// The note must still read exactly as it did when queued, or the newer edit would be overwritten.
// Without a recorded `old` text there is nothing to compare and the write goes ahead.
std::expected<PendingApply, Error> apply(Session& s, const PendingChange& c, const kind::Modify&) {
  auto text = current(s, c.path);
  if (!text) {
    return std::unexpected(
        conflict(fmt::format("`{}` is no longer a readable note: it changed since the change was queued", c.path)));
  }
  if (c.old && *c.old != *text) return std::unexpected(conflict(fmt::format("`{}` changed since it was queued", c.path)));
  if (!c.new_text) return std::unexpected(conflict(fmt::format("`{}` has nothing to write", c.path)));
  if (auto ok = s.write_note(c.path, *c.new_text); !ok) return std::unexpected(ok.error());
  return Applied{c.path};
}

// Follows the same comparison as a modify, so a note edited after queueing is kept and reported as
// a conflict.
std::expected<PendingApply, Error> apply(Session& s, const PendingChange& c, const kind::Delete&) {
  auto text = current(s, c.path);
  if (!text) {
    return std::unexpected(
        conflict(fmt::format("`{}` cannot be checked any more: {}", c.path, text.error().message())));
  }
  if (c.old && *c.old != *text) return std::unexpected(conflict(fmt::format("`{}` changed since it was queued", c.path)));
  if (auto ok = s.delete_note(c.path); !ok) return std::unexpected(ok.error());
  return Applied{c.path};
}

// For a rename `new_text` holds the target path, not note content. The source must still exist and
// the target must be free; a target equal to the source therefore fails as taken.
std::expected<PendingApply, Error> apply(Session& s, const PendingChange& c, const kind::Rename&) {
  if (!c.new_text) return std::unexpected(conflict("the rename has no target"));
  const std::string& target = *c.new_text;
  // exists() reports an unresolvable path as absent, so resolving first lets the message give the
  // real cause instead of saying the note is gone.
  if (auto from = s.vault.resolve(c.path); !from) {
    return std::unexpected(
        conflict(fmt::format("`{}` cannot be checked any more: {}", c.path, from.error().message())));
  }
  if (!exists(s, c.path)) return std::unexpected(conflict(fmt::format("`{}` is gone; the rename cannot run", c.path)));
  if (auto to = s.vault.resolve(target); !to) {
    return std::unexpected(conflict(fmt::format("`{}` cannot be used: {}", target, to.error().message())));
  }
  if (exists(s, target)) return std::unexpected(conflict(fmt::format("`{}` is taken; the rename cannot run", target)));
  if (auto ok = s.rename_note(c.path, target, true); !ok) return std::unexpected(ok.error());
  return Applied{c.path};
}

// Nothing is run; the Opaque result tells accept_one to put the change back.
std::expected<PendingApply, Error> apply(Session&, const PendingChange&, const kind::Opaque&) { return Opaque{}; }

}  // namespace

// The visitor needs an overload for each kind, so adding a kind without a name here does not
// compile.
std::string_view kind_name(const PendingKind& k) {
  struct Names {
    std::string_view operator()(const kind::Create&) const { return "create"; }
    std::string_view operator()(const kind::Modify&) const { return "modify"; }
    std::string_view operator()(const kind::Delete&) const { return "delete"; }
    std::string_view operator()(const kind::Rename&) const { return "rename"; }
    std::string_view operator()(const kind::Opaque&) const { return "opaque"; }
  };
  return std::visit(Names{}, k);
}

// Raises `highest` when needed, so it is never below the id of a change put back: 7 lifts 5 to 7
// but leaves 9 alone.
void Queue::put_back(PendingChange change) {
  highest = std::max(highest, change.id);
  changes.push_back(std::move(change));
}

// The change is moved out before the erase, which would destroy it, and the caller then owns it.
// An unknown id gives none and leaves the queue as it is.
std::optional<PendingChange> Queue::take(std::uint64_t id) {
  auto it = std::find_if(changes.begin(), changes.end(), [id](const PendingChange& c) { return c.id == id; });
  if (it == changes.end()) return std::nullopt;
  PendingChange out = std::move(*it);
  changes.erase(it);
  return out;
}

std::vector<std::uint64_t> Queue::ids() const {
  std::vector<std::uint64_t> out;
  out.reserve(changes.size());
  for (const auto& c : changes) out.push_back(c.id);
  return out;
}

// `detail` is filled only for opaque changes and is an empty string for the rest, while a missing
// old or new text shows as null, distinct from an empty text.
json::Value pending_row(const PendingChange& c) {
  const auto* opaque = std::get_if<kind::Opaque>(&c.kind);
  return json::Value{{"created_at", c.created_at},
                     {"detail", opaque ? opaque->detail : std::string()},
                     {"id", c.id},
                     {"kind", std::string(kind_name(c.kind))},
                     {"new", text_or_null(c.new_text)},
                     {"old", text_or_null(c.old)},
                     {"path", c.path},
                     {"tool", c.tool}};
}

json::Value pending_json(const std::vector<PendingChange>& changes) {
  json::Value rows = json::Value::array();
  for (const auto& c : changes) rows.push_back(pending_row(c));
  return json::Value{{"count", changes.size()}, {"pending", std::move(rows)}};
}

// Wrapped as a failed command so that the code `conflict` survives the trip through the engine's
// error type and accept_error can unpack it.
Error conflict(std::string_view message) {
  return Error::command_failed("assistant.accept", error::CommandError::make("conflict", message));
}

std::expected<PendingApply, Error> apply_pending(Session& s, const PendingChange& change) {
  return std::visit([&](const auto& k) { return apply(s, change, k); }, change.kind);
}

}  // namespace engine::ai::assistant_queue
