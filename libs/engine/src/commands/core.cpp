/*
 * Implements the basic vault commands and the table that publishes them. Each handler reads its
 * parameters by name, passes the work to the session or its index, and builds a JSON object that
 * goes out through `checked`, while session errors go out through `failed`. `specs` ties every
 * handler to its id, menu place, shortcut and parameter list, so a parameter's name has to be the
 * same in both places. The buffer commands share the session's open buffers, which is how an edit,
 * an undo and a save find the same text.
 */
#include "commands/core.hpp"

#include <fmt/format.h>

#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace engine::commands::core {

using params::ParamKind;
using params::param;

namespace {

// The character after the folder must be a slash or the end of the path, so `work` covers
// `work/a.md` but not `workshop/a.md`. The folder is expected without a closing slash.
bool under_folder(std::string_view path, std::string_view folder) {
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

// Handlers.

Result vault_info(Session& s, const json::Value&) {
  json::Value out = json::Value::object();
  out["files"] = s.index.file_count();
  out["notes"] = s.index.note_count();
  out["read_only"] = s.read_only();
  // A file system path may hold bytes that are not valid UTF-8, and JSON text cannot, hence the
  // lossy decoding.
  out["root"] = text::decode_lossy(s.vault.root().native());
  out["tags"] = s.index.tag_count();
  out["unresolved"] = s.index.unresolved_count();
  return checked(std::move(out));
}

Result note_list(Session& s, const json::Value& p) {
  std::string folder;
  // A folder that is missing or blank after trimming leaves the filter empty, and the whole vault
  // is listed.
  if (auto f = optional_text(p, "folder")) folder = std::string(text::trim(*f));
  json::Value notes = json::Value::array();
  for (auto path : s.index.notes()) {
    if (folder.empty() || under_folder(path, folder)) notes.push_back(std::string(path));
  }
  json::Value out = json::Value::object();
  out["notes"] = std::move(notes);
  return checked(std::move(out));
}

Result note_read(Session& s, const json::Value& p) {
  TRY_PARAM(path, text_param(p, "path"));
  auto text = s.read_note(path);
  if (!text) return failed(text.error());
  json::Value out = json::Value::object();
  // The text is moved out of the read result, so `text` must not be used after this point.
  out["content"] = std::move(*text);
  out["path"] = path;
  return checked(std::move(out));
}

Result note_write(Session& s, const json::Value& p) {
  TRY_PARAM(path, text_param(p, "path"));
  TRY_PARAM(content, text_param(p, "content"));
  auto changed = s.write_note(path, content);
  if (!changed) return failed(changed.error());
  json::Value out = json::Value::object();
  // `changed` is the session's own answer to the write, passed on so that the caller can tell
  // whether the note was altered.
  out["changed"] = *changed;
  out["path"] = path;
  return checked(std::move(out));
}

Result note_create(Session& s, const json::Value& p) {
  TRY_PARAM(path, text_param(p, "path"));
  // Missing content is not an error; the note is then created empty.
  const std::string content = optional_text(p, "content").value_or("");
  if (auto r = s.create_note(path, content); !r) return failed(r.error());
  json::Value out = json::Value::object();
  out["path"] = path;
  return checked(std::move(out));
}

Result note_extract(Session& s, const json::Value& p) {
  TRY_PARAM(path, text_param(p, "path"));
  TRY_PARAM(to, text_param(p, "to"));
  TRY_PARAM(start, offset_param(p, "start"));
  TRY_PARAM(end, offset_param(p, "end"));
  // The casts to an unsigned type would turn a negative number into a huge offset, so they depend
  // on `offset_param` for the lower bound. The order of the arguments differs from that of the
  // parameters: the target note comes last here.
  auto r = s.extract_to_note(path, static_cast<std::size_t>(start), static_cast<std::size_t>(end), to);
  if (!r) return failed(r.error());
  json::Value out = json::Value::object();
  out["link"] = r->link;
  // The path reported is the one the session gives back for the new note, not the `to` text as it
  // was typed.
  out["path"] = r->path;
  return checked(std::move(out));
}

Result note_merge(Session& s, const json::Value& p) {
  TRY_PARAM(from, text_param(p, "from"));
  TRY_PARAM(into, text_param(p, "into"));
  if (auto r = s.merge_into_note(from, into); !r) return failed(r.error());
  json::Value out = json::Value::object();
  out["from"] = from;
  out["into"] = into;
  // A constant, because a failed merge has already returned above; `deleted` in `note_delete`
  // works the same way.
  out["merged"] = true;
  return checked(std::move(out));
}

Result note_delete(Session& s, const json::Value& p) {
  TRY_PARAM(path, text_param(p, "path"));
  if (auto r = s.delete_note(path); !r) return failed(r.error());
  json::Value out = json::Value::object();
  out["deleted"] = true;
  out["path"] = path;
  return checked(std::move(out));
}

// Shared by the folder and note branches of `note_rename`. The names are echoed as the caller gave
// them, untrimmed, while `rewritten` comes from the session's report.
Result rename_result(const std::string& from, const std::string& to, const vault::notes::RenameReport& report) {
  json::Value out = json::Value::object();
  out["from"] = from;
  out["rewritten"] = report.rewritten;
  out["to"] = to;
  return checked(std::move(out));
}

// Renames a folder in one session call, but a note in steps: read the bookmarks, prepare the
// rename, move the bookmarks in a copy, save them, then commit. The commit comes last so that a
// refused bookmark change leaves the files where they were.
Result note_rename(Session& s, const json::Value& p) {
  TRY_PARAM(from, text_param(p, "from"));
  TRY_PARAM(to, text_param(p, "to"));
  const bool update_links = flag_or_true(p, "update_links");
  const std::string_view from_trimmed = text::trim(from);
  // A folder is renamed with its files (and carries its bookmarks along
  // itself), so no note keeps a stale path in any index.
  if (!vault::session::is_markdown(from_trimmed) && s.is_folder(from_trimmed)) {
    auto report = s.rename_folder(from_trimmed, text::trim(to), update_links);
    if (!report) return failed(report.error());
    return rename_result(from, to, *report);
  }
  // Bookmarks are read before anything else, so a bookmark file that cannot be read stops the
  // rename while nothing has changed.
  auto read = s.bookmarks();
  if (!read) return failed(read.error());
  // Every check of the rename and its link plan come before any write.
  auto prepared = s.prepare_rename(from, to, update_links);
  if (!prepared) return failed(prepared.error());
  // Changes go into a copy; `*read` has to stay untouched, since it is what gets written back when
  // the commit fails.
  std::vector<vault::bookmarks::Bookmark> moved = *read;
  bool changed = false;
  if (!prepared->nothing_to_do) {
    for (auto& b : moved) {
      // Compared with the prepared path and not the raw parameter, which may differ from the
      // stored form, for instance by spaces around it.
      if (b.path != prepared->from) continue;
      // Each moved bookmark is checked against the new path together with its heading and title,
      // and the first refusal ends the command before any write.
      if (auto ok = s.validate_bookmark_target(prepared->to, b.heading, b.title); !ok) return failed(ok.error());
      b.path = prepared->to;
      changed = true;
    }
  }
  if (changed) {
    // A bookmark's target is its path plus heading, and two may not share one. With bookmarks on
    // `Intro` in both `a.md` and `b.md`, renaming `a.md` to `b.md` would make them equal, so it is
    // refused. Each pair is compared once, as `j` stays below `i`.
    for (std::size_t i = 0; i < moved.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (moved[i].path == moved[j].path && moved[i].heading == moved[j].heading) {
          return failed(error::Error::settings("rename would duplicate a bookmark target"));
        }
      }
    }
    // Saved ahead of the commit, so a failure here can return at once with no file moved.
    if (auto saved = s.save_bookmarks(moved); !saved) return failed(saved.error());
  }
  // The prepared rename is moved into the commit and must not be read afterwards.
  auto report = s.commit_rename(std::move(*prepared));
  if (!report) {
    if (changed) {
      // Puts the old bookmarks back, as the note kept its old path. If that fails too, its error
      // is returned in place of the rename's, because the bookmarks are then out of step with the
      // notes.
      if (auto restored = s.save_bookmarks(*read); !restored) return failed(restored.error());
    }
    return failed(report.error());
  }
  return rename_result(from, to, *report);
}

// The words are part of the command's output, so changing one changes what callers see. The return
// after the switch covers a value outside the three named kinds.
std::string_view kind_word(vt::index::model::LinkKind k) {
  switch (k) {
    case vt::index::model::LinkKind::Wiki: return "wikilink";
    case vt::index::model::LinkKind::Embed: return "embed";
    case vt::index::model::LinkKind::Markdown: return "markdown";
  }
  return "wikilink";
}

// The note a link command is about: a path that is not a note of the vault
// fails as a read of it would, rather than showing as a note without links.
std::expected<std::string, error::Error> linked_note(const Session& s, std::string_view path) {
  // The path is first brought to its vault form by `note_path`, and the lookups in the index use
  // that form.
  auto note = s.note_path(path);
  if (!note) return std::unexpected(std::move(note.error()));
  if (!s.index.note(*note)) return std::unexpected(error::Error::not_found(fmt::format("`{}` does not exist", *note)));
  return note;
}

Result links_outgoing(Session& s, const json::Value& p) {
  TRY_PARAM(path, text_param(p, "path"));
  auto note = linked_note(s, path);
  if (!note) return failed(note.error());
  json::Value links = json::Value::array();
  for (const auto& l : s.index.outgoing(*note)) {
    json::Value one = json::Value::object();
    one["context"] = l.context;
    one["kind"] = kind_word(l.kind);
    one["resolved"] = l.resolution.path.has_value();
    // Kept false for an unresolved link whatever the index says, so a true value implies that `to`
    // holds a path.
    one["subpath_ok"] = l.resolution.path.has_value() && l.resolution.subpath_ok;
    one["target"] = l.target;
    // The key is present in either case: an unresolved link has null here rather than no `to` at
    // all.
    one["to"] = l.resolution.path ? json::Value(*l.resolution.path) : json::Value(nullptr);
    links.push_back(std::move(one));
  }
  json::Value out = json::Value::object();
  out["links"] = std::move(links);
  out["path"] = path;
  return checked(std::move(out));
}

Result links_backlinks(Session& s, const json::Value& p) {
  TRY_PARAM(path, text_param(p, "path"));
  auto note = linked_note(s, path);
  if (!note) return failed(note.error());
  json::Value links = json::Value::array();
  for (const auto& l : s.index.backlinks(*note)) {
    json::Value one = json::Value::object();
    one["context"] = l.context;
    one["source"] = l.source;
    links.push_back(std::move(one));
  }
  json::Value out = json::Value::object();
  // The count is taken before the array is moved into the result; after the move it would no
  // longer hold the links.
  out["count"] = links.size();
  out["links"] = std::move(links);
  out["path"] = path;
  return checked(std::move(out));
}

// Covers the whole vault, so each entry names its source note, and there is no path to check
// first.
Result links_unresolved(Session& s, const json::Value&) {
  json::Value links = json::Value::array();
  for (const auto& l : s.index.unresolved()) {
    json::Value one = json::Value::object();
    one["context"] = l.context;
    one["source"] = l.source;
    one["target"] = l.target;
    links.push_back(std::move(one));
  }
  json::Value out = json::Value::object();
  out["count"] = links.size();
  out["links"] = std::move(links);
  return checked(std::move(out));
}

// Tag trees are at most as deep as the longest tag, which the note parser
// bounds; the walk uses an explicit stack all the same.
json::Value tag_objects(const std::vector<vt::index::lookup::tags::TagNode>& roots, std::string_view prefix) {
  struct Frame {
    const vt::index::lookup::tags::TagNode* node;
    json::Value* into;  // the array receiving this node's object
  };
  json::Value top = json::Value::array();
  std::vector<Frame> stack;
  // Pushed in reverse because the stack hands back the last entry first; the output thus keeps the
  // order of the roots. The same holds for the children below.
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) {
    if (it->name.starts_with(prefix)) stack.push_back({&*it, &top});
  }
  // Objects are appended in pre-order; children arrays are filled after the
  // parent object exists, so pointers are taken only into finished slots.
  std::vector<std::pair<const vt::index::lookup::tags::TagNode*, json::Value*>> order;
  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    json::Value obj = json::Value::object();
    obj["children"] = json::Value::array();
    obj["count"] = f.node->count;
    obj["tag"] = f.node->name;
    f.into->push_back(std::move(obj));
    // The pointer is taken after the object has been moved into its array, since it would
    // otherwise point into the temporary. It stays good while needed: a node's whole subtree
    // leaves the stack before its next sibling is appended to the same array. For roots `a` and
    // `b` with a child `a/x`, the order is `a`, `a/x`, `b`.
    json::Value* children = &f.into->back()["children"];
    for (auto it = f.node->children.rbegin(); it != f.node->children.rend(); ++it) {
      if (it->name.starts_with(prefix)) stack.push_back({&*it, children});
    }
  }
  return top;
}

Result tags_list(Session& s, const json::Value& p) {
  std::string prefix;
  if (auto f = optional_text(p, "prefix")) prefix = std::string(text::trim(*f));
  // The tree is kept in a local because `tag_objects` walks it by pointers to its nodes.
  const auto tree = s.index.tags();
  json::Value out = json::Value::object();
  out["tags"] = tag_objects(tree.roots, prefix);
  return checked(std::move(out));
}

Result buffer_open(Session& s, const json::Value& p) {
  TRY_PARAM(path, text_param(p, "path"));
  auto b = s.open_buffer(path);
  if (!b) return failed(b.error());
  json::Value out = json::Value::object();
  out["dirty"] = (*b)->is_dirty();
  // Path and text come from the buffer itself, so the caller sees the state that later edits will
  // apply to.
  out["path"] = (*b)->path;
  out["text"] = (*b)->text;
  return checked(std::move(out));
}

Result buffer_edit(Session& s, const json::Value& p) {
  TRY_PARAM(path, text_param(p, "path"));
  TRY_PARAM(start, offset_param(p, "start"));
  TRY_PARAM(end, offset_param(p, "end"));
  TRY_PARAM(text, text_param(p, "text"));
  auto b = s.buffer_mut(path);
  if (!b) return failed(b.error());
  // The range is in bytes, with the end excluded: replacing 1 to 3 of `abcd` by `X` gives `aXd`. A
  // refused edit returns before any state is reported.
  if (auto r = (*b)->apply(static_cast<std::size_t>(start), static_cast<std::size_t>(end), text); !r) {
    return failed(r.error());
  }
  json::Value out = json::Value::object();
  // Read after the edit, so both this and `dirty` describe the buffer as it now stands. Nothing is
  // written to the vault until `buffer_save`.
  out["can_undo"] = !(*b)->undo_steps.empty();
  out["dirty"] = (*b)->is_dirty();
  out["path"] = path;
  return checked(std::move(out));
}

Result buffer_save(Session& s, const json::Value& p) {
  TRY_PARAM(path, text_param(p, "path"));
  auto changed = s.save_buffer(path);
  if (!changed) return failed(changed.error());
  json::Value out = json::Value::object();
  out["changed"] = *changed;
  out["path"] = path;
  return checked(std::move(out));
}

// Serves both directions, since undo and redo differ just in the buffer method called and in the
// result's key, `undone` or `redone`. The value under that key is what the method returned.
Result buffer_step(Session& s, const json::Value& p, bool undo) {
  TRY_PARAM(path, text_param(p, "path"));
  auto b = s.buffer_mut(path);
  if (!b) return failed(b.error());
  auto stepped = undo ? (*b)->undo() : (*b)->redo();
  if (!stepped) return failed(stepped.error());
  json::Value out = json::Value::object();
  out["dirty"] = (*b)->is_dirty();
  out["path"] = path;
  out[undo ? "undone" : "redone"] = *stepped;
  return checked(std::move(out));
}

Result buffer_undo(Session& s, const json::Value& p) { return buffer_step(s, p, true); }
Result buffer_redo(Session& s, const json::Value& p) { return buffer_step(s, p, false); }

}  // namespace

// Handlers look parameters up by name, so the order of a list here is free, but a renamed
// parameter must be renamed in its handler too. Parameters marked required are those read with
// `text_param` or `offset_param`; the optional ones are read with `optional_text` or
// `flag_or_true`, which supply or allow a default.
std::vector<Spec> specs() {
  const auto S = ParamKind::String;
  const auto I = ParamKind::Integer;
  const auto B = ParamKind::Bool;
  std::vector<Spec> out;
  out.push_back(declare("vault.info", "Vault info", {}, std::nullopt, false, "Note, file, tag and unresolved link counts",
                     {}, vault_info));
  out.push_back(declare("note.list", "List notes", {"File", "Notes"}, std::nullopt, false,
                     "Lists the notes of the vault, optionally inside a folder",
                     {param("folder", S, false, "only notes under this folder")}, note_list));
  out.push_back(declare("note.read", "Read note", {"File", "Open note"}, std::nullopt, false,
                     "Reads the raw markdown of a note", {param("path", S, true, "note path")}, note_read));
  out.push_back(declare("note.write", "Write note", {}, std::nullopt, true, "Replaces the content of a note",
                     {param("path", S, true, "note path"), param("content", S, true, "the whole new content")},
                     note_write));
  out.push_back(declare("note.create", "New note", {"File", "New note"}, "Mod-n", true,
                     "Creates a note, failing when it exists",
                     {param("path", S, true, "note path, ending in .md"),
                      param("content", S, false, "initial content, empty by default")},
                     note_create));
  // The offsets count bytes, not characters, so a passage after an `é` in UTF-8 starts one byte
  // later than a character count would suggest.
  out.push_back(declare("note.extract", "Extract to new note", {}, std::nullopt, true,
                     "Moves a passage of a note into a new note and links to it",
                     {param("path", S, true, "the note holding the passage"),
                      param("start", I, true, "byte offset where the passage starts"),
                      param("end", I, true, "byte offset where the passage ends"),
                      param("to", S, true, "the new note's path, ending in .md")},
                     note_extract));
  out.push_back(declare("note.merge", "Merge note into another", {}, std::nullopt, true,
                     "Appends a note to another note and trashes it",
                     {param("from", S, true, "the note to fold in"), param("into", S, true, "the note that receives it")},
                     note_merge));
  out.push_back(declare("note.delete", "Delete note", {}, std::nullopt, true, "Moves a note to the trash",
                     {param("path", S, true, "note path")}, note_delete));
  // The default named in the description of `update_links` is set by `flag_or_true` in the
  // handler; the two must be changed together.
  out.push_back(declare("note.rename", "Rename note", {}, std::nullopt, true,
                     "Renames or moves a note and updates inbound links",
                     {param("from", S, true, "current note path"), param("to", S, true, "new note path"),
                      param("update_links", B, false, "rewrite inbound links, on by default")},
                     note_rename));
  out.push_back(declare("links.outgoing", "Outgoing links", {}, std::nullopt, false,
                     "Lists the links of a note, resolved and unresolved", {param("path", S, true, "note path")},
                     links_outgoing));
  out.push_back(declare("links.backlinks", "Backlinks", {}, std::nullopt, false, "Lists the notes linking to a note",
                     {param("path", S, true, "note path")}, links_backlinks));
  out.push_back(declare("links.unresolved", "Unresolved links", {}, std::nullopt, false,
                     "Lists every link whose target is missing", {}, links_unresolved));
  out.push_back(declare("tags.list", "Tags", {}, std::nullopt, false,
                     "The tag tree with note counts, optionally under a prefix",
                     {param("prefix", S, false, "only tags under this prefix")}, tags_list));
  out.push_back(declare("buffer.open", "Open buffer", {}, std::nullopt, false, "Opens a note for editing",
                     {param("path", S, true, "note path")}, buffer_open));
  out.push_back(declare("buffer.edit", "Edit buffer", {}, std::nullopt, true, "Replaces a byte range of an open buffer",
                     {param("path", S, true, "note path"), param("start", I, true, "first byte, included"),
                      param("end", I, true, "last byte, excluded"), param("text", S, true, "the replacement text")},
                     buffer_edit));
  out.push_back(declare("buffer.save", "Save buffer", {}, "Mod-s", true,
                     "Writes the buffer to the vault and re-indexes the note", {param("path", S, true, "note path")},
                     buffer_save));
  // Undo and redo are separate commands with their own shortcuts, although both handlers end in
  // `buffer_step`.
  out.push_back(declare("buffer.undo", "Undo", {}, "Mod-z", false, "Takes back the last edit of a buffer",
                     {param("path", S, true, "note path")}, buffer_undo));
  out.push_back(declare("buffer.redo", "Redo", {}, "Mod-Shift-z", false, "Replays the last undone edit",
                     {param("path", S, true, "note path")}, buffer_redo));
  return out;
}

}  // namespace engine::commands::core
