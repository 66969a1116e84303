/*
 * Exposes a vault's git repository as JSON commands: the handlers check parameters, call the
 * session's git runner and reshape its result into JSON. Paths go through `guard`, by way of
 * `path_param`, `paths_param` or `log`, before the runner gets them. Runner errors leave through
 * `git_error`, which maps them to command codes. `restore` and `restore_version` change files in
 * the vault, so they call `refresh` after git succeeds and before they answer. `specs` ties each
 * handler to its name and to the condition under which it may run.
 */
#include "builtin/git_commands.hpp"

#include "convert.hpp"
#include "git/git.hpp"

namespace engine::builtin::git_commands {
namespace {

using commands::Result;
using commands::Session;
using error::CommandError;

// Keeps an absent value visible as JSON null, apart from an empty string, which stays a string.
json::Value text_or_null(const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(nullptr); }

// The required `path` of the single-file commands. It has passed `guard` by the time it is
// returned, so callers hand it to git without checking again.
std::expected<std::string, CommandError> path_param(Session& s, const json::Value& params) {
  auto path = commands::text_param(params, "path");
  if (!path) return std::unexpected(path.error());
  if (auto ok = guard(s, *path); !ok) return std::unexpected(ok.error());
  return path;
}

// Echoes the paths that were asked for; git is not queried about which of them really differed.
json::Value changed(const std::vector<std::string>& paths) {
  return json::Value{{"changed", true}, {"paths", paths}};
}

// After git changed files behind the session: the indexes follow the files
// and an open buffer with unsaved edits becomes a conflict.
std::expected<void, CommandError> refresh(Session& s, const std::vector<std::string>& paths) {
  if (auto ok = s.refresh_paths(paths); !ok) return std::unexpected(commands::command_error(ok.error()));
  return {};
}

}  // namespace

CommandError git_error(const ::git::Error& e) {
  using K = ::git::ErrorKind;
  // The starting value covers a kind outside the enumerators. The switch has no `default`, which
  // lets compilers warn when a new `ErrorKind` is not listed.
  std::string_view code = "git_error";
  switch (e.kind) {
    case K::NotInstalled: code = "git_missing"; break;
    case K::NotRepository: code = "not_a_repository"; break;
    case K::InvalidPath: code = "invalid_path"; break;
    // These three blame the request, so they share the `invalid_params` code that a malformed
    // parameter gets.
    case K::InvalidRevision:
    case K::InvalidMessage:
    case K::TooManyPaths: code = "invalid_params"; break;
    case K::NothingToCommit: code = "nothing_to_commit"; break;
    case K::Timeout: code = "timeout"; break;
    case K::OutputTooLarge: code = "too_large"; break;
    case K::InvalidOutput:
    case K::Failed:
    case K::Io: code = "git_error"; break;
  }
  return CommandError::make(code, e.message());
}

std::expected<void, CommandError> guard(Session& s, std::string_view path) {
  // The resolved location is dropped: only whether resolving succeeds matters, and git later
  // receives the path as the caller wrote it.
  if (auto r = s.vault.resolve(path); !r) {
    return std::unexpected(commands::command_error(error::from_vault(std::move(r.error()))));
  }
  return {};
}

std::expected<std::vector<std::string>, CommandError> paths_param(Session& s, const json::Value& params) {
  // Stays null for a non-object, a missing key and a non-array alike, so all three give the same
  // error.
  const json::Value* list = nullptr;
  if (params.is_object()) {
    if (auto it = params.find("paths"); it != params.end() && it->is_array()) list = &*it;
  }
  if (!list) return std::unexpected(CommandError::make("invalid_params", "paths must be an array"));
  // Checked before the `reserve` and the per-item work, so an oversized list costs nothing more.
  // Exactly `kMaxPaths` entries still pass.
  if (list->size() > ::git::kMaxPaths) return std::unexpected(CommandError::make("invalid_params", "too many paths"));
  std::vector<std::string> out;
  out.reserve(list->size());
  // One bad entry fails the whole list, so git gets every requested path or none. An empty array
  // passes, as an empty vector.
  for (const auto& item : *list) {
    if (!item.is_string()) return std::unexpected(CommandError::make("invalid_params", "every path must be a string"));
    auto p = item.get<std::string>();
    if (auto ok = guard(s, p); !ok) return std::unexpected(ok.error());
    out.push_back(std::move(p));
  }
  return out;
}

Result init(Session& s, const json::Value&) {
  if (auto ok = s.git.init(); !ok) return std::unexpected(git_error(ok.error()));
  return json::Value{{"initialized", true}};
}

Result status(Session& s, const json::Value&) {
  auto st = s.git.status();
  if (!st) return std::unexpected(git_error(st.error()));
  json::Value changes = json::Value::array();
  for (const auto& c : st->changes) {
    changes.push_back(json::Value{{"index", ::git::model::name(c.index)},
                                  {"orig_path", text_or_null(c.orig_path)},
                                  {"path", c.path},
                                  {"worktree", ::git::model::name(c.worktree)}});
  }
  // `branch` and `upstream` may be absent and are then null. `truncated` and `skipped_non_utf8`
  // are handed on so that a caller can tell when the list of changes is not complete.
  return json::Value{{"ahead", st->ahead},
                     {"behind", st->behind},
                     {"branch", text_or_null(st->branch)},
                     {"changes", std::move(changes)},
                     {"skipped_non_utf8", st->skipped_non_utf8},
                     {"truncated", st->truncated},
                     {"upstream", text_or_null(st->upstream)}};
}

Result diff(Session& s, const json::Value& params) {
  auto path = path_param(s, params);
  if (!path) return std::unexpected(path.error());
  bool staged = false;
  // A `staged` that is missing or not a boolean means false, the worktree diff.
  if (auto it = params.find("staged"); it != params.end() && it->is_boolean()) staged = it->get<bool>();
  auto d = s.git.diff(*path, staged);
  if (!d) return std::unexpected(git_error(d.error()));
  json::Value hunks = json::Value::array();
  for (const auto& h : d->hunks) {
    json::Value lines = json::Value::array();
    for (const auto& l : h.lines) {
      // The two line numbers are optional separately; a side without one is sent as null, not as
      // 0, which could be taken for a number.
      lines.push_back(json::Value{{"kind", ::git::model::name(l.kind)},
                                  {"new_no", l.new_no ? json::Value(*l.new_no) : json::Value(nullptr)},
                                  {"old_no", l.old_no ? json::Value(*l.old_no) : json::Value(nullptr)},
                                  {"text", l.text}});
    }
    hunks.push_back(json::Value{{"header", h.header}, {"lines", std::move(lines)}});
  }
  return json::Value{{"binary", d->binary}, {"hunks", std::move(hunks)}, {"truncated", d->truncated}};
}

// Staging alters git's index and not the files in the vault, so there is no `refresh` here; the
// same holds for `unstage`.
Result stage(Session& s, const json::Value& params) {
  auto paths = paths_param(s, params);
  if (!paths) return std::unexpected(paths.error());
  if (auto ok = s.git.stage(*paths); !ok) return std::unexpected(git_error(ok.error()));
  return changed(*paths);
}

Result unstage(Session& s, const json::Value& params) {
  auto paths = paths_param(s, params);
  if (!paths) return std::unexpected(paths.error());
  if (auto ok = s.git.unstage(*paths); !ok) return std::unexpected(git_error(ok.error()));
  return changed(*paths);
}

// Works in order: git restores the files, `refresh` brings the session in line with them, and the
// paths are echoed. The refresh must come after the restore, or the indexes would follow the
// contents about to be discarded.
Result restore(Session& s, const json::Value& params) {
  auto paths = paths_param(s, params);
  if (!paths) return std::unexpected(paths.error());
  // An untracked file is moved into the vault's trash rather than deleted,
  // so discarding changes can always be undone by hand.
  auto to_trash = [&s](const std::string& path) -> std::expected<void, ::git::Error> {
    if (auto moved = s.vault.delete_to_trash(path); !moved) {
      return std::unexpected(::git::Error::io_text(moved.error().message()));
    }
    return {};
  };
  if (auto ok = s.git.restore(*paths, to_trash); !ok) return std::unexpected(git_error(ok.error()));
  if (auto ok = refresh(s, *paths); !ok) return std::unexpected(ok.error());
  return changed(*paths);
}

Result commit(Session& s, const json::Value& params) {
  auto message = commands::text_param(params, "message");
  if (!message) return std::unexpected(message.error());
  auto hash = s.git.commit(*message);
  if (!hash) return std::unexpected(git_error(hash.error()));
  return json::Value{{"hash", *hash}};
}

// The optional parameters are treated differently: a `limit` that is present must satisfy
// `offset_param`, while a `path` that is not a string is ignored and the log is asked for without
// one.
Result log(Session& s, const json::Value& params) {
  std::uint64_t limit = 50;
  if (params.is_object() && params.contains("limit")) {
    auto l = commands::offset_param(params, "limit");
    if (!l) return std::unexpected(l.error());
    limit = *l;
  }
  std::optional<std::string> path;
  if (auto it = params.find("path"); it != params.end() && it->is_string()) {
    path = it->get<std::string>();
    if (auto ok = guard(s, *path); !ok) return std::unexpected(ok.error());
  }
  // The view borrows from the local `path`, which lives until the handler returns, so it is valid
  // throughout the call.
  auto commits = s.git.log(limit, path ? std::optional<std::string_view>(*path) : std::nullopt);
  if (!commits) return std::unexpected(git_error(commits.error()));
  json::Value out = json::Value::array();
  for (const auto& c : *commits) {
    out.push_back(json::Value{{"author", c.author}, {"date", c.date}, {"hash", c.hash}, {"subject", c.subject}});
  }
  return json::Value{{"commits", std::move(out)}};
}

// The path is checked before the revision, so a request that lacks both is told about the path.
Result show(Session& s, const json::Value& params) {
  auto path = path_param(s, params);
  if (!path) return std::unexpected(path.error());
  auto rev = commands::text_param(params, "rev");
  if (!rev) return std::unexpected(rev.error());
  auto content = s.git.show(*rev, *path);
  if (!content) return std::unexpected(git_error(content.error()));
  return json::Value{{"content", std::move(*content)}, {"path", *path}, {"rev", *rev}};
}

Result restore_version(Session& s, const json::Value& params) {
  auto path = path_param(s, params);
  if (!path) return std::unexpected(path.error());
  auto rev = commands::text_param(params, "rev");
  if (!rev) return std::unexpected(rev.error());
  if (auto ok = s.git.restore_version(*rev, *path); !ok) return std::unexpected(git_error(ok.error()));
  // Reached only when git has replaced the file: a failed checkout returns above with the session
  // untouched. An error from the refresh itself does not undo the checkout.
  if (auto ok = refresh(s, {*path}); !ok) return std::unexpected(ok.error());
  return json::Value{{"changed", true}, {"path", *path}, {"rev", *rev}};
}

std::vector<commands::Spec> specs() {
  using commands::Spec;
  using params::param;
  using params::ParamKind;
  constexpr std::string_view path_doc = "literal vault-relative path; traversal and escaping symlinks are rejected";
  constexpr std::string_view paths_doc =
      "array of at most 20000 literal vault-relative file paths; directories and reserved folders forbidden";
  constexpr std::string_view rev_doc = "4..=64 hexadecimal object id, HEAD or HEAD~N";
  // The split follows what a command does: status, diff, log and show only read and use `always`;
  // the commands that change the index, the history or files use `writable`.
  auto writable = commands::writable<Session>;
  auto always = commands::always<Session>;
  // Attaches parameters within one expression; the spec is taken by value and returned, so the
  // nested `Spec::make` needs no named local.
  auto with = [](Spec spec, std::vector<params::ParamSpec> ps) {
    spec.params = std::move(ps);
    return spec;
  };
  std::vector<Spec> out;
  out.push_back(Spec::make("git.init", "Init repository", "Initializes local git and creates a missing gitignore",
                           writable, init));
  out.push_back(Spec::make("git.status", "Git status", "Branch, upstream counts and staged/worktree changes", always,
                           status));
  out.push_back(with(Spec::make("git.diff", "Git diff", "Bounded unified diff of one vault path", always, diff),
                     {param("path", ParamKind::String, true, path_doc),
                      param("staged", ParamKind::Bool, false,
                            "show index changes instead of worktree changes; default false")}));
  out.push_back(with(Spec::make("git.stage", "Stage files", "Stages the exact listed vault paths", writable, stage),
                     {param("paths", ParamKind::Array, true, paths_doc)}));
  out.push_back(
      with(Spec::make("git.unstage", "Unstage files", "Removes listed paths from the index", writable, unstage),
           {param("paths", ParamKind::Array, true, paths_doc)}));
  out.push_back(with(Spec::make("git.restore", "Discard changes",
                                "Discards unstaged files and reindexes clean notes; dirty buffers become conflicts",
                                writable, restore),
                     {param("paths", ParamKind::Array, true, paths_doc)}));
  out.push_back(with(Spec::make("git.commit", "Commit changes",
                                "Commits staged changes with a nonempty message of at most 4096 bytes", writable,
                                commit),
                     {param("message", ParamKind::String, true, "commit message, trimmed and supplied on stdin")}));
  out.push_back(
      with(Spec::make("git.log", "Git history", "Lists local commits, following renames for one path", always, log),
           {param("limit", ParamKind::Integer, false, "maximum commits, 0..=500; default 50; larger values capped at 500"),
            param("path", ParamKind::String, false, "single vault-relative file to follow")}));
  out.push_back(
      with(Spec::make("git.show", "Show version", "Reads at most 8 MiB of UTF-8 content at a revision", always, show),
           {param("rev", ParamKind::String, true, rev_doc), param("path", ParamKind::String, true, path_doc)}));
  out.push_back(with(Spec::make("git.restore_version", "Restore version",
                                "Checks out one historical file and reindexes it, preserving dirty buffers as conflicts",
                                writable, restore_version),
                     {param("rev", ParamKind::String, true, rev_doc), param("path", ParamKind::String, true, path_doc)}));
  return out;
}

}  // namespace engine::builtin::git_commands
