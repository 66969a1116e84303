// Which engine commands an MCP client may reach. Refused are: user-interface
// commands and the commands that would let an agent widen its own rights,
// approve its own writes or copy host files into the vault (never, whatever
// the switches); unknown commands; plugin tools switched off for the
// assistant; every command outside the read-only list without --write; the
// deleting commands without --allow-delete; and commands that cannot run on
// the session right now. The lists are fixed.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string_view>

#include "mcp/calls/call.hpp"
#include "mcp/calls/context.hpp"
#include "mcp/calls/switches.hpp"
#include "mcp/options.hpp"

namespace mcp::calls::gate {

using context::Context;
using context::Spec;

// Every command whose handler never writes the vault; a test walks the
// registry to keep it so, so each new area adds its reading commands here.
inline constexpr auto READ_ONLY_COMMANDS = std::to_array<std::string_view>({
    "vault.info", "note.list", "note.read", "note.random", "links.outgoing", "links.backlinks", "links.unresolved",
    "tags.list", "search", "switcher.search", "calendar.month", "calendar.agenda", "calendar.next", "calendar.free",
    "calendar.conflicts", "calendar.year", "calendar.parse", "calendar.review", "calendar.filters",
    "calendar.reminders", "calendar.feeds", "calendar.google_state", "knowledge.search", "knowledge.context",
    "knowledge.related", "knowledge.status", "knowledge.rebuild", "index.pause", "index.resume", "block.list",
    "grammar.info", "lint.check", "lint.rules", "lint.state", "lint.style", "template.list", "theme.list",
    "theme.get", "git.status", "git.diff", "git.log", "git.show", "bookmarks.list", "buffer.open", "buffer.redo",
    "buffer.undo", "math.render", "note.properties", "plugins.list", "settings.get", "assistant.status",
    "assistant.pending", "assistant.reject", "assistant.chat_list", "assistant.chat_read", "batch.step",
    "batch.cancel", "batch.status", "batch.proposals", "batch.proposal", "batch.decide",
    // The slash menu answers texts to insert and changes nothing.
    "slash.heading1",    "slash.heading2",     "slash.heading3",    "slash.bullet",      "slash.numbered",
    "slash.task",        "slash.quote",        "slash.code",        "slash.divider",     "slash.link_note",
    "slash.embed_note",  "slash.embed_image",  "slash.table",       "slash.callout",     "slash.callout.note",
    "slash.callout.abstract", "slash.callout.info", "slash.callout.todo", "slash.callout.tip",
    "slash.callout.success", "slash.callout.question", "slash.callout.warning", "slash.callout.failure",
    "slash.callout.danger", "slash.callout.bug", "slash.callout.example", "slash.callout.quote", "slash.date",
    "slash.template",    "slash.list",         "slash.trigger_ok",
});

// Commands that remove notes, folders, history or chats.
inline constexpr auto DELETE_COMMANDS = std::to_array<std::string_view>({
    "note.delete", "calendar.delete",     "calendar.bulk_delete", "folder.delete",        "note.merge",
    "git.restore", "git.restore_version", "assistant.chat_delete",
});

// Never reachable over MCP, like the user-interface commands. The feed sync
// cycle is the desktop application's: `calendar.sync_due` hands out every
// feed address with its secrets, and the other two would let an agent plant
// events of its own making.
inline constexpr auto UNREACHABLE_COMMANDS = std::to_array<std::string_view>({
    "settings.set",          "settings.reset",    "plugins.enable",        "plugins.disable",
    "assistant.grant_write", "assistant.accept",  "attachment.save_path",  "calendar.sync_due",
    "calendar.sync_apply",   "calendar.google_calendars",
});

bool is_read_only_command(std::string_view id);
bool is_delete_command(std::string_view id);
bool is_unreachable(std::string_view id);  // `ui.` ids and the list above

// `plugin.` + name + `.` + command, the name not empty, the command neither
// empty nor holding a dot.
bool is_plugin_tool_id(std::string_view id);

std::optional<call::ToolError> plugin_toggle_refusal(const switches::Switches& switches, std::string_view id);

// The checks that need no registry, in gate order: unreachable ids, the
// plugin switches, --write, --allow-delete. Applied before a call or a
// listing is handed to the running application.
std::optional<call::ToolError> forward_refusal(const switches::Switches& switches, Options options,
                                               std::string_view id);

// The whole gate for a local call: the declaration of the command, which
// may run as it stands (its enabled predicate has been asked), or the
// refusal.
std::expected<const Spec*, call::ToolError> admit(const Context& ctx, std::string_view id);

}  // namespace mcp::calls::gate
