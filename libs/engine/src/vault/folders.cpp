/*
 * Creates, deletes and renames vault folders while keeping the session's indexes, edit buffers and
 * bookmarks in step with the disk. Each of the three operations passes its paths through the same
 * path check, then works from the list of files the index knows below the folder, so the index
 * must be complete before a rename. The disk changes first and the in-memory state follows file by
 * file. A rename does its refusals and link planning before the move, because the plan is made
 * against the old paths and is re-keyed to the new ones afterwards.
 */
#include "vault/folders.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>

#include "atomic/signal_hold.hpp"
#include "convert.hpp"
#include "lint/settle.hpp"
#include "vault/bookmarks.hpp"
#include "engine/vault/buffers.hpp"
#include "engine/vault/session.hpp"
#include "markdown/document.hpp"
#include "text/ascii.hpp"

namespace engine::vault::folders {

using error::Error;
using session::Session;

namespace {

constexpr std::string_view kFolderLimit = "folder exceeds file limit";

// Whether `inner` is `outer` or lies inside it, component by component.
bool within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  // Whole components are compared, so `/v/.obsidian2` is not within `/v/.obsidian`, while
  // `/v/.obsidian/x` is. If `inner` runs out first it is an ancestor of `outer`, and the answer is
  // false.
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// Something is at the place (links followed); a failure to look other than
// "nothing there" is an error, so that an unreadable entry is never taken
// for a free one.
std::expected<bool, Error> exists_at(const std::filesystem::path& place) {
  struct stat st {};
  if (::stat(place.c_str(), &st) == 0) return true;
  // ENOTDIR means a parent in the path is a plain file, so nothing can exist below it: the place
  // counts as empty, just like ENOENT.
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return std::unexpected(error::from_vault(::vault::io("stat", place, errno)));
}

}  // namespace

std::string moved_path(std::string_view path, std::string_view from, std::string_view to) {
  if (!is_below(path, from)) return std::string(path);
  std::string out(to);
  // The kept tail begins with its "/": moving `a/b/n.md` from `a/b` to `c` appends `/n.md` to `c`
  // and gives `c/n.md`.
  out.append(path.substr(from.size()));
  return out;
}

bool is_below(std::string_view path, std::string_view folder) {
  // The size test comes first because it keeps the index in range. The "/" test separates siblings
  // with a common start: `a/bc.md` is not below `a/b`, and a folder is not below itself.
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// Create, delete and both ends of a rename come through here, so a read-only session is refused
// before the disk is touched. The path need not exist yet, which new folders and rename targets
// rely on.
std::expected<void, Error> folder_path(const Session& s, std::string_view path) {
  if (s.read_only()) return std::unexpected(Error::read_only());
  if (path.empty() || path.size() > kMaxPathBytes || path.find('\\') != std::string_view::npos) {
    return std::unexpected(Error::invalid_path(path));
  }
  std::vector<std::string_view> pieces;
  // Splits on "/" and refuses empty pieces, so a leading, doubled or trailing slash fails: for
  // `a/` the second round starts at position 2, the end of the string, and yields an empty piece.
  for (std::size_t pos = 0;;) {
    const std::size_t slash = path.find('/', pos);
    const std::string_view piece =
        path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    if (piece.empty() || piece == "." || piece == "..") return std::unexpected(Error::invalid_path(path));
    pieces.push_back(piece);
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  // At least one piece has been pushed by now, so `front` is valid. Only the first piece matters
  // here: the reserved names are refused at the top of the vault, in any ASCII letter case.
  if (text::ascii_iequals(pieces.front(), ".obsidian") || text::ascii_iequals(pieces.front(), ".vellumtide")) {
    return std::unexpected(Error::reserved(path));
  }
  auto resolved = s.vault.resolve(path);
  if (!resolved) return std::unexpected(error::from_vault(std::move(resolved.error())));
  const std::filesystem::path& root = s.vault.root();
  if (*resolved == root) return std::unexpected(Error::invalid_path(path));
  // The check above sees only the spelling; this one repeats it on the resolved place.
  if (within(*resolved, root / ".vellumtide") || within(*resolved, root / ".obsidian")) {
    return std::unexpected(Error::reserved(path));
  }
  std::filesystem::path place = root;
  // Walks down from the root one piece at a time, because `lstat` does not follow a link only in
  // the last component. A failing `lstat` is passed over, so pieces that do not exist yet are
  // accepted.
  for (std::string_view piece : pieces) {
    place /= std::filesystem::path(std::string(piece));
    struct stat st {};
    if (::lstat(place.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return std::unexpected(Error::invalid_path(path));
  }
  return {};
}

std::expected<void, Error> existing_folder(const Session& s, std::string_view path) {
  if (auto ok = folder_path(s, path); !ok) return ok;
  auto resolved = s.vault.resolve(path);
  if (!resolved) return std::unexpected(error::from_vault(std::move(resolved.error())));
  struct stat st {};
  // A plain file at the place and a failing `stat` both end as `not_found`.
  if (::stat(resolved->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  return std::unexpected(Error::not_found(path));
}

std::expected<std::vector<std::string>, Error> folder_files(const Session& s, std::string_view path) {
  std::vector<std::string> ids = s.index.node_ids();
  // The ids are sorted: everything below the folder starts at "path/".
  std::string prefix(path);
  prefix.push_back('/');
  // In byte order the matches form one run: for `a/` among `a.md`, `a/x.md`, `a0.md` the search
  // lands on `a/x.md` and the loop stops at `a0.md`. A folder without indexed files gives an empty
  // list, not an error.
  auto it = std::lower_bound(ids.begin(), ids.end(), prefix);
  std::vector<std::string> kept;
  for (; it != ids.end() && it->starts_with(prefix); ++it) {
    // Tested before adding, so a folder with exactly the limit passes and one more file refuses
    // the whole list instead of cutting it short.
    if (kept.size() == kMaxFolderFiles) {
      return std::unexpected(Error::invalid_path(kFolderLimit));
    }
    kept.push_back(std::move(*it));
  }
  return kept;
}

std::expected<void, Error> create_folder(Session& s, std::string_view path) {
  if (auto ok = folder_path(s, path); !ok) return ok;
  auto resolved = s.vault.resolve(path);
  if (!resolved) return std::unexpected(error::from_vault(std::move(resolved.error())));
  auto there = exists_at(*resolved);
  if (!there) return std::unexpected(there.error());
  // Anything at the place refuses, a plain file as well as a folder.
  if (*there) return std::unexpected(Error::exists(path));
  if (auto made = s.vault.create_dir(path); !made) return std::unexpected(error::from_vault(std::move(made.error())));
  return {};
}

std::expected<void, Error> delete_folder(Session& s, std::string_view path) {
  if (auto ok = existing_folder(s, path); !ok) return ok;
  const lint::SettleState settle(s);
  // Listed before the delete so that a folder over the file limit is refused while it is still on
  // disk.
  auto files = folder_files(s, path);
  if (!files) return std::unexpected(files.error());
  if (s.config.files.deleted_files == prefs::files_config::DeletedFiles::Permanent) {
    if (auto gone = s.vault.delete_permanently(path); !gone) {
      return std::unexpected(error::from_vault(std::move(gone.error())));
    }
  } else if (auto moved = s.vault.delete_to_trash(path); !moved) {
    return std::unexpected(error::from_vault(std::move(moved.error())));
  }
  for (const std::string& file : *files) {
    if (auto it = s.buffers.find(file); it != s.buffers.end()) s.buffers.erase(it);
    if (session::is_markdown(file)) {
      if (auto r = s.index.remove_note(file); !r) return std::unexpected(error::from_index(std::move(r.error())));
      if (auto r = s.search.remove(file); !r) return std::unexpected(error::from_index(std::move(r.error())));
      s.lint_forget(file);
      s.knowledge_remove(file);
    } else if (auto r = s.index.remove_file(file); !r) {
      return std::unexpected(error::from_index(std::move(r.error())));
    }
  }
  return {};
}

std::expected<notes::Plan, Error> plan_folder_links(const Session& s, const MoveMap& moves) {
  return s.plan_moves(moves, false);
}

std::expected<notes::RenameReport, Error> rename_folder(Session& s, std::string_view from, std::string_view to,
                                                        bool update_links) {
  // The file list comes from the index; during a scan it could lack files, which would then move
  // on disk without their entries following.
  if (!s.scan.finished) return std::unexpected(Error::indexing(s.scan.done, s.scan.total));
  if (auto ok = existing_folder(s, from); !ok) return std::unexpected(ok.error());
  if (auto ok = folder_path(s, to); !ok) return std::unexpected(ok.error());
  // Must precede the existence check below, which would find the folder itself and refuse.
  if (from == to) return notes::RenameReport{};
  // A folder cannot move into itself, as from `a` to `a/b`. The reverse, `a/b` to `a`, is caught
  // by the existence check.
  if (is_below(to, from)) return std::unexpected(Error::invalid_path(to));
  auto target = s.vault.resolve(to);
  if (!target) return std::unexpected(error::from_vault(std::move(target.error())));
  auto there = exists_at(*target);
  if (!there) return std::unexpected(there.error());
  if (*there) return std::unexpected(Error::exists(to));
  auto files = folder_files(s, from);
  if (!files) return std::unexpected(files.error());

  MoveMap moves;
  for (const std::string& file : *files) moves.emplace(file, moved_path(file, from, to));
  for (const auto& [old_path, new_path] : moves) {
    // A valid `to` can still give paths that are too long: 4,090 bytes plus `/notes.md` makes
    // 4,099, over the limit of 4,096.
    if (new_path.size() > kMaxPathBytes) return std::unexpected(Error::invalid_path(new_path));
    if (auto r = s.vault.resolve(new_path); !r) return std::unexpected(error::from_vault(std::move(r.error())));
  }
  // A buffer with unsaved edits under a new path would be discarded by the
  // move of the buffers below: refuse before anything changes.
  for (const auto& [old_path, new_path] : moves) {
    if (const auto* b = s.buffer(new_path); b && b->is_dirty()) return std::unexpected(Error::dirty(new_path));
  }

  notes::Plan plan;
  if (update_links) {
    auto planned = plan_folder_links(s, moves);
    if (!planned) return std::unexpected(planned.error());
    plan = std::move(*planned);
  }

  auto old_list = s.bookmarks();
  if (!old_list) return std::unexpected(old_list.error());
  // A copy, since the old list is needed again for the comparison and to restore it if the move
  // fails.
  std::vector<bookmarks::Bookmark> new_list = *old_list;
  for (auto& b : new_list) {
    if (is_below(b.path, from)) b.path = moved_path(b.path, from, to);
  }
  for (const auto& b : new_list) {
    if (auto ok = s.validate_bookmark_target(b.path, b.heading, b.title); !ok) return std::unexpected(ok.error());
  }
  if (bookmarks::first_repeat(new_list)) {
    return std::unexpected(Error::settings("rename would duplicate a bookmark target"));
  }
  const bool bookmarks_changed = new_list != *old_list;
  if (bookmarks_changed) {
    if (auto saved = s.save_bookmarks(new_list); !saved) return std::unexpected(saved.error());
  }

  // From the move to the last rewritten note the vault is half renamed: an
  // interrupt waits until it is whole.
  const quarn_atomic::SignalHold hold;
  const lint::SettleState settle(s);
  if (auto moved = s.vault.rename(from, to); !moved) {
    // The bookmarks were saved before the move, so the old list is put back. If that save fails
    // too, its error is returned in place of the move's.
    if (bookmarks_changed) {
      if (auto restored = s.save_bookmarks(*old_list); !restored) return std::unexpected(restored.error());
    }
    return std::unexpected(error::from_vault(std::move(moved.error())));
  }

  for (const auto& [old_path, new_path] : moves) {
    if (session::is_markdown(old_path)) {
      if (auto r = s.index.rename_note(old_path, new_path); !r) {
        return std::unexpected(error::from_index(std::move(r.error())));
      }
      if (auto r = s.search.rename(old_path, new_path); !r) {
        return std::unexpected(error::from_index(std::move(r.error())));
      }
      s.lint_renamed(old_path, new_path);
      s.knowledge_rename(old_path, new_path);
    } else {
      if (auto r = s.index.remove_file(old_path); !r) return std::unexpected(error::from_index(std::move(r.error())));
      if (auto r = s.index.add_file(new_path); !r) return std::unexpected(error::from_index(std::move(r.error())));
    }
    if (auto it = s.buffers.find(old_path); it != s.buffers.end()) {
      // Taken out before the erase, which destroys the map's element. A buffer already open at the
      // new path is replaced; the check above has refused dirty ones.
      buffers::Buffer buffer = std::move(it->second);
      s.buffers.erase(it);
      buffer.path = new_path;
      s.buffers.insert_or_assign(new_path, std::move(buffer));
    }
  }

  notes::RenameReport report;
  // The plan was made before the move and names notes by their old paths. A note inside the
  // folder, say `a/x.md` with `a` renamed to `b`, must now be written at `b/x.md`; notes outside
  // are not in `moves` and keep their path.
  for (auto& entry : plan) {
    if (auto moved = moves.find(entry.first); moved != moves.end()) entry.first = moved->second;
  }
  auto written = s.write_rename_plan(plan);
  if (!written) return std::unexpected(written.error());
  report.rewritten = std::move(*written);
  std::sort(report.rewritten.begin(), report.rewritten.end());
  return report;
}

}  // namespace engine::vault::folders

namespace engine::vault::session {

std::expected<notes::RenameReport, error::Error> Session::rename_folder(std::string_view from, std::string_view to,
                                                                        bool update_links) {
  return folders::rename_folder(*this, from, to, update_links);
}

}  // namespace engine::vault::session
