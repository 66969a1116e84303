/*
 * Builds the table of tools offered under short names and answers whether a name belongs to it. An
 * entry either points straight at one engine command, which then gets the caller's arguments as
 * they came, or at a handler in compose.cpp that reads the arguments itself and may run several
 * commands. Five helpers append the entries group by group to one vector, and a separate constant
 * list serves the name test without building that vector. The two hold the same 24 names and have
 * to change together.
 */
#include "mcp/calls/alias.hpp"

#include <algorithm>

namespace mcp::calls::alias {

namespace {

using engine::params::param;
using K = engine::params::ParamKind;

// The argument object of such a tool is handed to the command untouched, so the parameter names
// declared here have to be the command's own. Nothing translates `path` or `from` on the way, and
// a name changed here alone would reach the command as an unknown or missing one.
Alias straight(std::string_view name, std::string_view id, std::string_view description,
               std::vector<engine::params::ParamSpec> params = {}) {
  return Alias{name, description, Command{id}, std::move(params)};
}

// Carries an enum value instead of a command id; `compose::run` switches on it to pick the
// handler. The parameters declared with it only describe the tool: the handler looks each argument
// up by its literal name and applies its own defaults, so both places have to agree.
Alias composed(std::string_view name, Composed target, std::string_view description,
               std::vector<engine::params::ParamSpec> params = {}) {
  return Alias{name, description, target, std::move(params)};
}

// In `param` the flag after the kind marks a required parameter. For the composed entries it
// mirrors the handler: required strings are read with `args::text`, which refuses an absent value,
// and optional ones with `args::optional_text`.
void note_tools(std::vector<Alias>& out) {
  out.push_back(straight("vault_info", "vault.info", "Vault info"));
  // The page sizes in the `limit` text repeat `kDefaultPage` and `kMaxPage`, which `limit_of`
  // enforces in compose.cpp; change text and constants together. The cursor is passed back as a
  // string of digits, not as a number.
  out.push_back(composed("list_notes", Composed::ListNotes,
                         "Lists the notes of the vault, filtered by folder and tag, one page at a time",
                         {param("folder", K::String, false, "only notes under this folder"),
                          param("tag", K::String, false, "only notes carrying this tag"),
                          param("limit", K::Integer, false, "notes per page, 100 by default, at most 1000"),
                          param("cursor", K::String, false, "the `nextCursor` of the previous page")}));
  // Links are off by default because they cost a second command, `links.outgoing`, after the note
  // itself is read.
  out.push_back(composed("read_note", Composed::ReadNote,
                         "Reads a note: raw markdown, parsed frontmatter and, on request, outgoing links",
                         {param("path", K::String, true, "note path"),
                          param("include_links", K::Bool, false, "also list the outgoing links, off by default")}));
  // `content` is ignored with `template` because the handler returns from the template branch
  // before it looks at `content`; even a value of the wrong kind goes unnoticed there.
  out.push_back(composed("create_note", Composed::CreateNote,
                         "Creates a note, optionally from a template; fails when the note exists",
                         {param("path", K::String, true, "note path, ending in .md"),
                          param("content", K::String, false, "initial content, ignored with `template`"),
                          param("template", K::String, false, "vault path of a template note (see list_notes)")}));
  // The hash comes from the `hash` member that reading, writing, appending and patching all
  // return, so a client can chain edits without reading again. Left out or blank, the write is
  // unconditional.
  out.push_back(composed("write_note", Composed::WriteNote,
                         "Replaces the whole content of a note, optionally only when its hash still matches",
                         {param("path", K::String, true, "note path"),
                          param("content", K::String, true, "the whole new content"),
                          param("expected_hash", K::String, false,
                                "the `hash` of a previous read; the write fails when the note changed")}));
  // The handler reads the note, builds the new text in memory and writes all of it back, so the
  // tool needs `note.read` as well as `note.write` to be admitted.
  out.push_back(composed("append_note", Composed::AppendNote, "Appends to a note, or under one of its headings",
                         {param("path", K::String, true, "note path"),
                          param("content", K::String, true, "the text to append"),
                          param("heading", K::String, false, "append under this heading instead of at the end")}));
  // Both parameters are optional and may come together. Sets are applied before removals, so a key
  // named in both ends up removed. The values inside `set` have to be strings; the handler refuses
  // numbers, booleans and null.
  out.push_back(composed("patch_frontmatter", Composed::PatchFrontmatter,
                         "Sets and removes frontmatter keys of a note, leaving every other byte alone",
                         {param("path", K::String, true, "note path"),
                          param("set", K::Object, false, "keys to set, each value read and written as a frontmatter value"),
                          param("remove", K::Array, false, "keys to remove")}));
  out.push_back(straight("rename_note", "note.rename", "Renames or moves a note and rewrites its inbound links",
                         {param("from", K::String, true, "current note path"),
                          param("to", K::String, true, "new note path")}));
  // The permission is not tested in this table. The call goes through `call::run_command`, which
  // asks the gate about the id `note.delete` before anything runs.
  out.push_back(straight("delete_note", "note.delete", "Moves a note to the trash; the server must allow deletes",
                         {param("path", K::String, true, "note path")}));
  out.push_back(straight("save_attachment", "attachment.save",
                         "Saves uploaded file bytes into the attachment folder and returns the path and embed link",
                         {param("ext", K::String, true, "file type, for example png, jpg, webp, pdf"),
                          param("data_base64", K::String, true, "the file bytes, standard base64 with padding"),
                          param("name", K::String, false, "file name hint, host path stripped and sanitised")}));
}

// `list_commands` and `run_command` at the end open the rest of the registry: the first reports
// the ids, the second runs one of them.
void navigation_tools(std::vector<Alias>& out) {
  out.push_back(straight("search", "search", "Ranked full-text search with snippets, same operators as the UI",
                         {param("query", K::String, true,
                                "the query: bare terms, \"phrase\", -term, OR, path:, file:, tag:, line:"),
                          param("limit", K::Integer, false, "maximum hits, 20 by default, at most 200")}));
  out.push_back(straight("get_backlinks", "links.backlinks", "Lists the notes linking to a note",
                         {param("path", K::String, true, "note path")}));
  out.push_back(straight("get_links", "links.outgoing", "Lists the outgoing links of a note, resolved and unresolved",
                         {param("path", K::String, true, "note path")}));
  out.push_back(straight("list_tags", "tags.list", "The tag tree with its note counts",
                         {param("prefix", K::String, false, "only tags under this prefix")}));
  // The default for `include_nested` is applied by the handler's `args::flag` call. With it on,
  // asking for `a` also counts notes tagged `a/b`; the tag filter of `list_notes` always works
  // that way.
  out.push_back(composed("notes_by_tag", Composed::NotesByTag, "The notes carrying a tag",
                         {param("tag", K::String, true, "the tag, with or without the leading `#`"),
                          param("include_nested", K::Bool, false, "count `a/b` for `a`, on by default")}));
  out.push_back(straight("daily_note", "daily.open", "Opens or creates the daily note of a day, today by default",
                         {param("date", K::String, false, "the day as YYYY-MM-DD, today by default"),
                          param("utc_offset_minutes", K::Integer, false,
                                "UTC offset for `today`, minutes east of Greenwich")}));
  out.push_back(composed("list_commands", Composed::ListCommands,
                         "Every registered command with its params and whether it is available"));
  // The inner command passes through the same `call::run_command` as the straight tools, so
  // calling `note.delete` this way meets the same gate as `delete_note`.
  out.push_back(composed("run_command", Composed::RunCommand,
                         "Runs any registered engine command by id, with the same checks as its own tool",
                         {param("id", K::String, true, "the command id, for example `note.read`"),
                          param("params", K::Object, false, "the command params object")}));
}

// All three are straight entries, so the defaults named in these texts, such as today or 30 days,
// are not applied on this side. Editing a text changes what a client is told, not what the command
// does.
void calendar_tools(std::vector<Alias>& out) {
  out.push_back(straight("calendar_agenda", "calendar.agenda",
                         "Events and dated tasks in a date range, filtered, sorted and grouped",
                         {param("from", K::String, false, "first day as YYYY-MM-DD, today by default"),
                          param("to", K::String, false, "last day as YYYY-MM-DD, 30 days after `from` by default"),
                          param("filter", K::Object, false,
                                "calendars, kinds, statuses, priorities, tags, from, to, has_reminder"),
                          param("sort", K::String, false, "date, priority, title, linked_note or created"),
                          param("descending", K::Bool, false, "reverse the sort order"),
                          param("group", K::String, false, "none, day, week, calendar or tag"),
                          param("utc_offset_minutes", K::Integer, false,
                                "UTC offset for 'today', minutes east of Greenwich, 0 by default")}));
  // Neither `text` nor `event` is marked required, since a call may bring the one or the other;
  // the choice is left to the command.
  out.push_back(straight("calendar_add", "calendar.add", "Creates an event from a quick-add phrase or from fields",
                         {param("text", K::String, false, "a phrase like 'lunch tomorrow at 12:30 for 1h'"),
                          param("event", K::Object, false,
                                "the event fields: title, start, end, repeat, calendar, tags, reminders, ..."),
                          param("utc_offset_minutes", K::Integer, false,
                                "UTC offset for 'today', minutes east of Greenwich, 0 by default")}));
  out.push_back(straight("calendar_edit", "calendar.edit", "Changes fields of an event, or of part of a repeating series",
                         {param("id", K::String, true, "vault path of the event file, from the agenda"),
                          param("fields", K::Object, true, "the fields to change; null clears one"),
                          param("scope", K::String, false, "for a repeating event: this, following or all"),
                          param("occurrence", K::String, false,
                                "for scope this or following: the start of the occurrence, as listed by the agenda")}));
}

void knowledge_tools(std::vector<Alias>& out) {
  out.push_back(straight("vault_context", "knowledge.context",
                         "Returns the best passages of the user's notes for a question, with paths and headings. "
                         "Cite them as [path]. Prefer it over reading whole notes",
                         {param("query", K::String, true, "what to look for, in plain words"),
                          param("budget", K::Integer, false,
                                "tokens of passages to return, the user's setting by default, 1 to 8000")}));
}

void lint_tools(std::vector<Alias>& out) {
  out.push_back(straight("lint_check", "lint.check",
                         "Lists the markdown problems of a note (heading levels, spacing, list markers, broken links) "
                         "with their fixes",
                         {param("path", K::String, true, "note path")}));
  out.push_back(straight("lint_fix_all_safe", "lint.fix_all_safe",
                         "Applies every safe lint fix of a note (spacing, list markers, heading levels) as one edit",
                         {param("path", K::String, true, "note path")}));
}

// Kept in the order in which the helpers append, which makes comparing them easy, though the
// search does not depend on it. A tool added to a helper but not here would appear in `aliases()`
// while `is_alias_name` denies it.
constexpr std::string_view kNames[] = {
    "vault_info",    "list_notes",      "read_note",   "create_note",   "write_note",    "append_note",
    "patch_frontmatter", "rename_note", "delete_note", "save_attachment", "search",      "get_backlinks",
    "get_links",     "list_tags",       "notes_by_tag", "daily_note",   "list_commands", "run_command",
    "calendar_agenda", "calendar_add",  "calendar_edit", "vault_context", "lint_check",  "lint_fix_all_safe",
};

}  // namespace

// Builds a fresh vector on each call, parameter lists included. The order of the helper calls is
// the order of the entries in the result.
std::vector<Alias> aliases() {
  std::vector<Alias> out;
  // 10 note, 8 navigation, 3 calendar, 1 knowledge and 2 lint tools make 24. A stale number would
  // cost only a reallocation or some spare room.
  out.reserve(24);
  note_tools(out);
  navigation_tools(out);
  calendar_tools(out);
  knowledge_tools(out);
  lint_tools(out);
  return out;
}

// Compares the whole name, case included: `read_note` is found, while `Read_Note` and the command
// id `note.read` are not.
bool is_alias_name(std::string_view name) {
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

}  // namespace mcp::calls::alias
