/*
 * Implements the assistant command handlers and declares them in specs(). Each handler reads its
 * JSON parameters, works on the Session it is given and returns a JSON result or a command error.
 * Accepting and rejecting both take changes out of the session's pending queue by id; accepting
 * then runs them through the queue's apply_pending and puts back whatever was not applied. The
 * chat handlers validate their input, call the session's transcript methods and shape the answer
 * with the assistant_chat helpers.
 */
#include "ai/assistant_commands.hpp"

#include <fmt/format.h>

#include "engine/ai/assistant_queue.hpp"
#include "text/unicode.hpp"

namespace engine::ai::assistant_commands {

using commands::Result;
using commands::Session;
using error::CommandError;
using params::param;
using params::ParamKind;
namespace queue = assistant_queue;
namespace chat = assistant_chat;

namespace {

CommandError invalid(std::string_view message) { return CommandError::make("invalid_params", message); }

// A conflict keeps its own code; every other failure is the note
// operation's code and display text.
CommandError accept_error(const error::Error& e) {
  if (e.kind == error::Kind::CommandFailed) return e.error;
  return commands::command_error(e);
}

json::Value applied_entry(const queue::PendingChange& c) {
  return json::Value{{"applied", true}, {"id", c.id}, {"path", c.path}, {"tool", c.tool}};
}

// Not an error: the entry tells the caller that the change is still queued and has to be applied
// elsewhere.
json::Value opaque_entry(const queue::PendingChange& c) {
  return json::Value{{"applied", false},
                     {"id", c.id},
                     {"path", c.path},
                     {"reason", "opaque: the user applies it from the panel"},
                     {"tool", c.tool}};
}

CommandError no_change(std::uint64_t id) { return CommandError::make("not_found", fmt::format("no pending change {}", id)); }


}  // namespace

// Parameters that are not an object count as having no id, which accept and reject take to mean
// every pending change. A value that is present but unusable, such as -1, 1.5 or "3", is an error,
// so a mistyped id never widens the command to the whole queue.
std::expected<std::optional<std::uint64_t>, CommandError> id_param(const json::Value& params,
                                                                  std::string_view command) {
  if (!params.is_object()) return std::nullopt;
  auto it = params.find("id");
  if (it == params.end() || it->is_null()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  // Covers whole numbers that the JSON value holds as signed; the sign test comes first so that -1
  // cannot become a huge id in the cast.
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::unexpected(invalid(fmt::format("`{}` takes `id` as a number", command)));
}

// The change leaves the queue before it is applied and comes back on failure or when it is opaque.
// put_back appends, so a returned change moves to the end: with 1, 2, 3 queued, a failed accept of
// 1 leaves 2, 3, 1.
Result accept_one(Session& s, std::uint64_t id) {
  auto change = s.pending.take(id);
  if (!change) return std::unexpected(no_change(id));
  auto outcome = queue::apply_pending(s, *change);
  if (!outcome) {
    CommandError e = accept_error(outcome.error());
    s.pending.put_back(std::move(*change));
    return std::unexpected(std::move(e));
  }
  if (std::holds_alternative<queue::Opaque>(*outcome)) {
    // The entry has to be built before the change is moved back into the queue, since the move may
    // empty its strings.
    json::Value entry = opaque_entry(*change);
    s.pending.put_back(std::move(*change));
    return entry;
  }
  return applied_entry(*change);
}

// `configured` only says that an agent command is set. `allow_write` is the stored setting and
// `session_write` the grant made by grant_write, reported separately so that a caller can tell
// which one is in force.
Result status(Session& s, const json::Value&) {
  const auto& a = s.assistant_settings;
  return json::Value{{"agent", a.agent},
                     {"allow_delete", a.allow_delete},
                     {"allow_write", a.allow_write},
                     {"configured", !a.command.empty()},
                     {"pending", s.pending.changes.size()},
                     {"review_writes", a.review_writes},
                     {"session_write", s.session_write}};
}

Result pending(Session& s, const json::Value&) { return queue::pending_json(s.pending.changes); }

// With an id, a failure becomes the error of the whole command. Without one, each failure turns
// into an entry with `applied` false and the run goes on: if 2 of the changes 1, 2, 3 conflicts,
// three entries come back and `remaining` is 1.
Result accept(Session& s, const json::Value& params) {
  TRY_PARAM(id, id_param(params, "assistant.accept"));
  json::Value accepted = json::Value::array();
  if (id) {
    TRY_PARAM(entry, accept_one(s, *id));
    accepted.push_back(std::move(entry));
  } else {
    // Changes put back during the run are not tried again.
    for (auto each : s.pending.ids()) {
      if (auto entry = accept_one(s, each)) {
        accepted.push_back(std::move(*entry));
      } else {
        accepted.push_back(json::Value{{"applied", false}, {"conflict", entry.error().message}, {"id", each}});
      }
    }
  }
  return json::Value{{"accepted", std::move(accepted)}, {"remaining", s.pending.changes.size()}};
}

// Drops changes without touching the notes. Each returned row holds the old and new text, so the
// caller still has the content after the queue has let it go. An id that is not queued gives
// `not_found`.
Result reject(Session& s, const json::Value& params) {
  TRY_PARAM(id, id_param(params, "assistant.reject"));
  const std::vector<std::uint64_t> ids = id ? std::vector<std::uint64_t>{*id} : s.pending.ids();
  json::Value rejected = json::Value::array();
  for (auto each : ids) {
    auto change = s.pending.take(each);
    if (!change) return std::unexpected(no_change(each));
    rejected.push_back(queue::pending_row(*change));
  }
  return json::Value{{"rejected", std::move(rejected)}, {"remaining", s.pending.changes.size()}};
}

// The grant is set, not flipped: a missing or non-boolean `session` leaves it false and so
// withdraws an earlier grant.
Result grant_write(Session& s, const json::Value& params) {
  bool grant = false;
  if (params.is_object()) {
    if (auto it = params.find("session"); it != params.end() && it->is_boolean()) grant = it->get<bool>();
  }
  s.session_write = grant;
  return json::Value{{"session_write", grant}};
}

// No card and a bad card are different results: an absent or null `tool` gives an empty optional,
// while a blank title or a path that is not a string gives an error. Null is accepted for `path`
// because ChatLine::to_value writes it that way.
std::expected<std::optional<chat::ToolCard>, CommandError> tool_card(const json::Value& params) {
  if (!params.is_object()) return std::nullopt;
  auto it = params.find("tool");
  if (it == params.end() || it->is_null()) return std::nullopt;
  const json::Value& card = *it;
  TRY_PARAM(title, commands::text_param(card, "title"));
  TRY_PARAM(card_status, commands::text_param(card, "status"));
  // Trimming serves only this test; the card keeps the title as it was sent.
  if (text::trim(title).empty()) return std::unexpected(invalid("`tool.title` is empty"));
  chat::ToolCard out{title, card_status, std::nullopt};
  if (auto p = card.find("path"); p != card.end() && !p->is_null()) {
    if (!p->is_string()) return std::unexpected(invalid("`tool.path` must be a string"));
    out.path = p->get<std::string>();
  }
  return out;
}

// The role is parsed before the card is checked, because the role decides whether a card must be
// there. The stored line is also returned, so the caller learns the time that was used.
Result chat_append(Session& s, const json::Value& params) {
  TRY_PARAM(id, commands::text_param(params, "id"));
  TRY_PARAM(role_word, commands::text_param(params, "role"));
  TRY_PARAM(said, commands::text_param(params, "text"));
  auto role = chat::parse_role(role_word);
  if (!role) return commands::failed(role.error());
  TRY_PARAM(card, tool_card(params));
  // Both sides must agree: a `tool` line without a card fails, and so does a `user` line with one.
  if (card.has_value() != (*role == chat::ChatRole::Tool)) {
    return std::unexpected(invalid("`tool` is a card of a `tool` line, and only of a `tool` line"));
  }
  chat::ChatLine line{*role, said, chat::unix_seconds(), card};
  // The line already holds the current time, so a `ts` that is negative or not a whole number is
  // ignored and the current time stays.
  if (auto ts = params.find("ts"); ts != params.end()) {
    if (ts->is_number_unsigned()) line.ts = ts->get<std::uint64_t>();
    else if (ts->is_number_integer() && ts->get<std::int64_t>() >= 0) line.ts = static_cast<std::uint64_t>(ts->get<std::int64_t>());
  }
  if (auto ok = s.chat_append(id, line); !ok) return commands::failed(ok.error());
  return json::Value{{"appended", true}, {"id", id}, {"lines", line.to_value()}};
}

Result chat_list(Session& s, const json::Value&) {
  auto rows = s.chat_list();
  if (!rows) return commands::failed(rows.error());
  return chat::chat_list_json(*rows);
}

// Lines go out through ChatLine::to_value, so a caller gets the same members that chat_append
// returns, and a line without a card has no `tool` key.
Result chat_read(Session& s, const json::Value& params) {
  TRY_PARAM(id, commands::text_param(params, "id"));
  auto lines = s.chat_read(id);
  if (!lines) return commands::failed(lines.error());
  json::Value out = json::Value::array();
  for (const auto& l : *lines) out.push_back(l.to_value());
  return json::Value{{"count", lines->size()}, {"id", id}, {"lines", std::move(out)}};
}

Result chat_delete(Session& s, const json::Value& params) {
  TRY_PARAM(id, commands::text_param(params, "id"));
  auto removed = s.chat_delete(id);
  if (!removed) return commands::failed(removed.error());
  return json::Value{{"id", id}, {"removed", *removed}};
}

// Each handler is tied to its command name here, so a new command needs an entry in this list as
// well as a function.
std::vector<commands::Spec> specs() {
  // Fixes the two arguments of commands::declare that are the same for all these commands.
  // `writes` is true for accept, chat_append and chat_delete; reject and grant_write pass false
  // although they change session state.
  const auto make = [](std::string_view id, std::string_view label, std::string_view doc, bool writes,
                       commands::Spec::Handler run, std::vector<params::ParamSpec> ps) {
    return commands::declare(id, label, {}, std::nullopt, writes, doc, std::move(ps), run);
  };
  // Optional, matching id_param, where no id selects every change; session_id below is required
  // because reading or deleting a chat has no such default.
  const auto change_id = [] {
    return param("id", ParamKind::Integer, false, "the pending change id; every pending one when absent");
  };
  const auto session_id = [] { return param("id", ParamKind::String, true, "the chat session id"); };
  std::vector<commands::Spec> out;
  out.push_back(make("assistant.status", "Assistant status",
                     "The agent configuration and the write/delete/review grants in force", false, status, {}));
  out.push_back(make("assistant.pending", "Pending assistant writes", "The queued writes waiting for review", false,
                     pending, {}));
  out.push_back(make("assistant.accept", "Accept assistant write", "Applies one or every reviewed pending change", true,
                     accept, {change_id(), param("all", ParamKind::Bool, false, "accept everything pending")}));
  out.push_back(make("assistant.reject", "Reject assistant write", "Drops one or every reviewed pending change", false,
                     reject, {change_id(), param("all", ParamKind::Bool, false, "reject everything pending")}));
  out.push_back(make("assistant.grant_write", "Grant assistant writes",
                     "Toggles the session-level write grant (on top of the stored allow_write)", false, grant_write,
                     {param("session", ParamKind::Bool, true, "whether writes are granted for this session")}));
  out.push_back(make("assistant.chat_append", "Append a chat line", "Adds one transcript line under `.vellumtide/chat`",
                     true, chat_append,
                     {param("id", ParamKind::String, true, "the chat session id: 1..=64 of a-z, 0-9 and `-`"),
                      param("role", ParamKind::String, true, "`user`, `agent`, `tool` or `system`"),
                      param("text", ParamKind::String, true, "what was said"),
                      param("ts", ParamKind::Integer, false,
                            "the timestamp in seconds since the Unix epoch (now when absent)"),
                      param("tool", ParamKind::Object, false, "a `tool` line card: `{ title, status, path }`")}));
  out.push_back(make("assistant.chat_list", "List chats", "Every recorded chat session, newest first", false, chat_list,
                     {}));
  out.push_back(make("assistant.chat_read", "Read a chat", "Every line of one chat session, oldest first", false,
                     chat_read, {session_id()}));
  out.push_back(make("assistant.chat_delete", "Delete a chat", "Removes every part of one chat session", true,
                     chat_delete, {session_id()}));
  return out;
}

}  // namespace engine::ai::assistant_commands
