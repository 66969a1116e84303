/*
 * Turns four JSON commands into calls on the vault: creating, renaming and deleting folders, and
 * duplicating a note. Each handler reads its required text parameters first and stops at the first
 * bad one, so malformed input never reaches the vault. A failure of the vault call is converted by
 * `commands::command_error`, while parameter errors are passed on as they come. `specs` binds the
 * handlers to their command names, with `commands::writable` as the condition for each.
 */
#include "builtin/folder_commands.hpp"

#include "commands/toolkit.hpp"
#include "vault/duplicate.hpp"
#include "vault/folders.hpp"
#include "engine/vault/session.hpp"

namespace engine::builtin::folder_commands {

Result create(Session& s, const json::Value& params) {
  auto path = commands::text_param(params, "path");
  if (!path) return std::unexpected(path.error());
  if (auto made = vault::folders::create_folder(s, *path); !made) {
    return std::unexpected(commands::command_error(made.error()));
  }
  return commands::checked(json::Value{{"path", *path}});
}

// Both names are read before the vault is called, so a missing `to` leaves the folder where it is.
// `rewritten` in the answer comes from the vault's report and is not counted here.
Result rename(Session& s, const json::Value& params) {
  auto from = commands::text_param(params, "from");
  if (!from) return std::unexpected(from.error());
  auto to = commands::text_param(params, "to");
  if (!to) return std::unexpected(to.error());
  bool update_links = true;
  // Only a JSON boolean changes the default: a missing `update_links`, or one such as "no" or 0,
  // leaves link rewriting on.
  if (auto it = params.find("update_links"); params.is_object() && it != params.end() && it->is_boolean()) {
    update_links = it->get<bool>();
  }
  auto report = vault::folders::rename_folder(s, *from, *to, update_links);
  if (!report) return std::unexpected(commands::command_error(report.error()));
  return commands::checked(json::Value{{"from", *from}, {"to", *to}, {"rewritten", report->rewritten}});
}

Result remove(Session& s, const json::Value& params) {
  auto path = commands::text_param(params, "path");
  if (!path) return std::unexpected(path.error());
  if (auto gone = vault::folders::delete_folder(s, *path); !gone) {
    return std::unexpected(commands::command_error(gone.error()));
  }
  return commands::checked(json::Value{{"deleted", true}, {"path", *path}});
}

Result duplicate(Session& s, const json::Value& params) {
  auto path = commands::text_param(params, "path");
  if (!path) return std::unexpected(path.error());
  auto copy = vault::duplicate::duplicate_note(s, *path);
  if (!copy) return std::unexpected(commands::command_error(copy.error()));
  // Answers the path of the copy, not the one asked for, so the caller can find the new note.
  return commands::checked(json::Value{{"path", *copy}});
}

std::vector<spec::CommandSpec<Session>> specs() {
  using Spec = spec::CommandSpec<Session>;
  using params::ParamKind;
  using params::param;
  std::vector<Spec> out;
  // Each spec is filled in completely before the push, because its contents are moved into `out`
  // there.
  Spec create_spec =
      Spec::make("folder.create", "New folder", "Creates a vault folder", commands::writable<Session>, create);
  create_spec.params = {param("path", ParamKind::String, true, "folder path")};
  out.push_back(std::move(create_spec));
  Spec rename_spec = Spec::make("folder.rename", "Rename folder", "Moves a folder and updates links and bookmarks",
                                commands::writable<Session>, rename);
  rename_spec.params = {param("from", ParamKind::String, true, "current folder"),
                        param("to", ParamKind::String, true, "new folder"),
                        param("update_links", ParamKind::Bool, false, "rewrite inbound links, on by default")};
  out.push_back(std::move(rename_spec));
  Spec delete_spec = Spec::make("folder.delete", "Delete folder", "Moves a folder to vault trash",
                                commands::writable<Session>, remove);
  delete_spec.params = {param("path", ParamKind::String, true, "folder path")};
  out.push_back(std::move(delete_spec));
  Spec duplicate_spec = Spec::make("note.duplicate", "Duplicate note", "Copies a note with a free name",
                                   commands::writable<Session>, duplicate);
  duplicate_spec.params = {param("path", ParamKind::String, true, "note path")};
  out.push_back(std::move(duplicate_spec));
  return out;
}

}  // namespace engine::builtin::folder_commands
