/*
 * Carries out the vault's git operations by building argument lists, running them through `run`
 * and turning the child's result into records, text or an `Error`. Failure shows at two levels:
 * `run` reports a child that could not be run to its end, and the wait status tells how git itself
 * ended. That status usually goes to `process::success`, but is read directly where exit code 1 is
 * an answer. Apart from `init` and the small helpers, operations check the repository first, then
 * revisions and paths, and only then ask git for the real work. The methods share just the root
 * and the deadline, and change neither.
 */
#include "git/git.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_set>

#include "git/guard.hpp"
#include "git/parse.hpp"
#include "text/ascii.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"
#include "write_all.hpp"

namespace git {
namespace fs = std::filesystem;

namespace {

// Keeps one call's argument list well below the system's limit on a new
// program's arguments; paths beyond it go to further calls.
constexpr std::size_t kArgBytesPerCall = 256 * 1024;

// Cuts the list greedily into consecutive groups, keeping the order. The spans point into the
// caller's strings, which must outlive them.
std::vector<std::span<const std::string>> chunks(std::span<const std::string> paths) {
  std::vector<std::span<const std::string>> out;
  std::size_t begin = 0, bytes = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // The extra byte is each argument's closing NUL. With 4096-byte paths, 63 take 258111 bytes
    // and a 64th would make 262208, over 262144, so it opens the next group. `i > begin` keeps a
    // group from being empty, even for a path larger than the limit.
    if (i > begin && bytes + paths[i].size() + 1 > kArgBytesPerCall) {
      out.push_back(paths.subspan(begin, i - begin));
      begin = i;
      bytes = 0;
    }
    bytes += paths[i].size() + 1;
  }
  // The loop pushes a group only when the next one starts, so the last is added here; an empty
  // list gives no groups.
  if (begin < paths.size()) out.push_back(paths.subspan(begin));
  return out;
}

// The prefix is taken by value, so a caller can reuse its own copy for the next group.
std::vector<std::string> with(std::vector<std::string> prefix, std::span<const std::string> paths) {
  prefix.insert(prefix.end(), paths.begin(), paths.end());
  return prefix;
}

std::expected<fs::path, Error> canonical_path(const fs::path& p) {
  std::error_code ec;
  auto c = fs::canonical(p, ec);
  if (ec) return std::unexpected(Error::io(ec.value()));
  return c;
}

// `inner` relative to `root` when it lies inside it (component-wise).
std::optional<fs::path> inside(const fs::path& root, const fs::path& inner) {
  // Comparing whole components keeps `/notes2/a` from counting as inside `/notes`, which a plain
  // text prefix would allow. Equal paths give an empty result, not `nullopt`.
  auto r = root.begin(), i = inner.begin();
  for (; r != root.end(); ++r, ++i) {
    if (i == inner.end() || *r != *i) return std::nullopt;
  }
  fs::path rel;
  for (; i != inner.end(); ++i) rel /= *i;
  return rel;
}

}  // namespace

// Judges nothing about the exit code: a child that ended with an error still comes back as an
// `Output`, and the caller must look at its status.
std::expected<process::Output, Error> Git::run(std::vector<std::string> args, bool reading, std::size_t limit,
                                               std::optional<std::string> input) const {
  process::Call call{std::move(args), reading, limit, std::move(input)};
  return process::execute(root_, call, deadline_);
}

// --- checks ---------------------------------------------------------------

std::expected<void, Error> Git::require_repo() const {
  auto out = run({"rev-parse", "--show-toplevel"}, true);
  if (!out) return std::unexpected(out.error());
  if (out->status != 0) return std::unexpected(Error::not_repository());
  auto top = process::text(*out);
  if (!top) return std::unexpected(top.error());
  // Only git's own line feed is removed, since a folder name may itself end in white space.
  if (top->ends_with('\n')) top->pop_back();
  auto a = canonical_path(*top);
  if (!a) return std::unexpected(a.error());
  auto b = canonical_path(root_);
  if (!b) return std::unexpected(b.error());
  // Both sides are resolved first, so a root reached through a link still matches. A vault in a
  // subfolder of a larger repository is refused here.
  if (*a != *b) return std::unexpected(Error::not_repository());
  return {};
}

std::expected<bool, Error> Git::has_head() const {
  auto out = run({"rev-parse", "--verify", "--quiet", "HEAD"}, true);
  if (!out) return std::unexpected(out.error());
  if (out->status == 0) return true;
  // With `--quiet`, exit code 1 means that HEAD names no commit, as in a new repository. Other
  // codes are real failures.
  if (out->exited_with_one()) return false;
  return std::unexpected(Error::failed(text::decode_lossy(out->err)));
}

std::expected<bool, Error> Git::is_tracked(std::string_view path) const {
  auto out = run({"ls-files", "-z", "--", std::string(path)}, true);
  if (!out) return std::unexpected(out.error());
  auto ok = process::success(std::move(*out));
  if (!ok) return std::unexpected(ok.error());
  if (ok->truncated) return std::unexpected(Error::output_too_large());
  // `ls-files` exits 0 when nothing matches, so the answer lies in the output and not in the
  // status.
  return !ok->out.empty();
}

// Checks the text alone first, then walks the folders on disk, so a badly formed path is refused
// without touching the file system. `for_change` adds the reserved folders and the ban on
// directories.
std::expected<void, Error> Git::path(std::string_view path, bool for_change) const {
  if (path.size() > kMaxPathBytes) return std::unexpected(Error::invalid_path("path exceeds 4096 bytes"));
  auto refuse = [&] { return std::unexpected(Error::invalid_path(std::string(path))); };
  if (path.empty()) return refuse();
  char first = path.front();
  if (first == '-' || first == '/' || first == ':' || first == '\\') return refuse();
  // The explicit length 3 keeps the NUL in the set; without it the view would end before it. A
  // colon would also confuse the `rev:path` form that `show` builds.
  if (path.find_first_of(std::string_view(":\\\0", 3)) != std::string_view::npos) return refuse();
  std::vector<std::string_view> components;
  for (std::size_t start = 0;;) {
    auto end = path.find('/', start);
    auto c = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // An empty component covers both `a//b` and a trailing slash as in `a/`.
    if (c.empty() || c == "." || c == ".." || text::ascii_iequals(c, ".git")) return refuse();
    if (for_change && guard::reserved(c)) return refuse();
    components.push_back(c);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  auto root = canonical_path(root_);
  if (!root) return std::unexpected(root.error());
  fs::path current = *root;
  for (auto c : components) {
    current /= fs::path(std::string(c));
    struct stat st {};
    // `lstat` sees a dangling link as present, so it goes on to be resolved and fails there
    // instead of passing for a missing file.
    if (::lstat(current.c_str(), &st) != 0) {
      // A missing component is allowed, because deleted files must still be diffed, staged and
      // restored.
      if (errno == ENOENT) continue;
      return std::unexpected(Error::io(errno));
    }
    auto resolved = canonical_path(current);
    if (!resolved) return std::unexpected(resolved.error());
    auto rel = inside(*root, *resolved);
    if (!rel) return refuse();
    // The resolved names are checked again: a link `x` that points to `.git` passes the text check
    // but is refused here.
    for (const auto& part : *rel) {
      auto s = part.native();
      if (text::ascii_iequals(s, ".git") || (for_change && guard::reserved(s))) return refuse();
    }
    // Going on from the resolved place makes the next component apply to the link's target.
    current = *resolved;
  }
  if (for_change) {
    struct stat st {};
    // A folder given to git as a path would cover everything below it. A failed `stat` is let
    // through, since the file may be absent.
    if (::stat(current.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return refuse();
  }
  return {};
}

std::expected<void, Error> Git::check_paths(std::span<const std::string> paths) const {
  if (auto ok = require_repo(); !ok) return ok;
  // The count comes before the loop because each path costs several file system calls.
  if (paths.size() > kMaxPaths) return std::unexpected(Error::too_many_paths());
  for (const auto& p : paths) {
    if (auto ok = path(p, true); !ok) return ok;
  }
  return {};
}

// --- readers --------------------------------------------------------------

std::expected<model::Status, Error> Git::status() const {
  if (auto ok = require_repo(); !ok) return std::unexpected(ok.error());
  // `-z` gives unquoted paths ended by NUL, and `--untracked-files=all` lists single files where
  // git would otherwise name only their folder.
  auto out = run({"status", "--porcelain=v2", "--branch", "-z", "--untracked-files=all"}, true);
  if (!out) return std::unexpected(out.error());
  auto ok = process::success(std::move(*out));
  if (!ok) return std::unexpected(ok.error());
  return status::parse(ok->out, ok->truncated);
}

std::expected<model::Diff, Error> Git::diff(std::string_view p, bool staged) const {
  if (auto ok = require_repo(); !ok) return std::unexpected(ok.error());
  if (auto ok = path(p, false); !ok) return std::unexpected(ok.error());
  bool tracked = true;
  if (!staged) {
    auto t = is_tracked(p);
    if (!t) return std::unexpected(t.error());
    tracked = *t;
  }
  // These options keep colour settings, external diff programs and text conversion from changing
  // the format that the parser expects.
  std::vector<std::string> args = {"diff", "--no-color", "--no-ext-diff", "--no-textconv", "--no-renames", "-U3"};
  if (!tracked) {
    // Plain `git diff` shows nothing for an untracked file, so it is compared with the null device
    // and appears as wholly added.
    args.insert(args.end(), {"--no-index", "--", "/dev/null"});
  } else {
    if (staged) args.emplace_back("--cached");
    args.emplace_back("--");
  }
  args.emplace_back(p);
  auto out = run(std::move(args), true, process::kDiffLimit);
  if (!out) return std::unexpected(out.error());
  // `--no-index` exits with 1 when the two sides differ, so that code is accepted for the
  // untracked case alone.
  if (out->status != 0 && !(!tracked && out->exited_with_one())) {
    return std::unexpected(Error::failed(text::decode_lossy(out->err)));
  }
  return diff::parse(out->out, out->truncated);
}

std::expected<std::vector<model::Commit>, Error> Git::log(std::uint64_t limit,
                                                          std::optional<std::string_view> p) const {
  if (auto ok = require_repo(); !ok) return std::unexpected(ok.error());
  if (p) {
    if (auto ok = path(*p, false); !ok) return std::unexpected(ok.error());
  }
  // Placed after the checks, so a bad path is refused even when no records are asked for.
  if (limit == 0) return std::vector<model::Commit>{};
  auto head = has_head();
  if (!head) return std::unexpected(head.error());
  // `git log` fails on a branch without commits; an empty history is returned instead.
  if (!*head) return std::vector<model::Commit>{};
  // The limit is capped before git runs: a request for 10000 asks for 500.
  std::vector<std::string> args = {"log", "--format=%H%x1f%an%x1f%aI%x1f%s", "-z", "-n",
                                   std::to_string(std::min<std::uint64_t>(limit, model::kMaxCommits))};
  if (p) {
    args.insert(args.end(), {"--follow", "--", std::string(*p)});
  } else {
    args.emplace_back("--");
  }
  auto out = run(std::move(args), true);
  if (!out) return std::unexpected(out.error());
  auto ok = process::success(std::move(*out));
  if (!ok) return std::unexpected(ok.error());
  auto text = process::text(*ok);
  if (!text) return std::unexpected(text.error());
  return history::parse(*text);
}

std::expected<std::string, Error> Git::show(std::string_view rev, std::string_view p) const {
  if (auto ok = require_repo(); !ok) return std::unexpected(ok.error());
  if (auto ok = guard::revision(rev); !ok) return std::unexpected(ok.error());
  if (auto ok = path(p, false); !ok) return std::unexpected(ok.error());
  // `HEAD~1` and `a.md` become `HEAD~1:a.md`. Asking for a blob makes git fail on a folder instead
  // of listing it.
  auto out = run({"cat-file", "blob", "--", std::string(rev) + ":" + std::string(p)}, true);
  if (!out) return std::unexpected(out.error());
  auto ok = process::success(std::move(*out));
  if (!ok) return std::unexpected(ok.error());
  return process::text(*ok);
}

// --- changes --------------------------------------------------------------

std::expected<void, Error> Git::init() const {
  // There may be no repository yet, so only the path is checked. This refuses a `.gitignore` that
  // is a folder or a link leading out of the vault, before git creates anything.
  if (auto ok = path(".gitignore", true); !ok) return ok;
  auto out = run({"init"}, false);
  if (!out) return std::unexpected(out.error());
  if (auto ok = process::success(std::move(*out)); !ok) return std::unexpected(ok.error());
  auto target = root_ / ".gitignore";
  // `O_EXCL` makes creation and the test for an existing file one step, so a file already there is
  // left as it is and counts as success below.
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return {};
    return std::unexpected(Error::io(errno));
  }
  auto written = write_all(fd, kGitignore);
  if (written) {
    // `fsync` is repeated when a signal interrupts it; another error replaces the result, which is
    // returned only after the descriptor is closed.
    while (::fsync(fd) != 0) {
      if (errno != EINTR) {
        written = std::unexpected(Error::io(errno));
        break;
      }
    }
  }
  ::close(fd);
  return written;
}

std::expected<void, Error> Git::mutate_paths(std::span<const std::string> prefix,
                                             std::span<const std::string> paths) const {
  // This matters for `unstage`: `git reset -q HEAD --` with no paths would reset the whole index.
  if (paths.empty()) return {};
  auto out = run(with({prefix.begin(), prefix.end()}, paths), false);
  if (!out) return std::unexpected(out.error());
  if (auto ok = process::success(std::move(*out)); !ok) return std::unexpected(ok.error());
  return {};
}

std::expected<void, Error> Git::stage(std::span<const std::string> paths) const {
  if (auto ok = check_paths(paths); !ok) return ok;
  static const std::string prefix[] = {"add", "--"};
  return mutate_paths(prefix, paths);
}

std::expected<void, Error> Git::unstage(std::span<const std::string> paths) const {
  if (auto ok = check_paths(paths); !ok) return ok;
  auto head = has_head();
  if (!head) return std::unexpected(head.error());
  static const std::string reset[] = {"reset", "-q", "HEAD", "--"};
  static const std::string rm[] = {"rm", "--cached", "-r", "--ignore-unmatch", "--"};
  // Without a first commit there is no HEAD to reset to, so the entries are taken out of the index
  // with `rm --cached`, which leaves the files on disk. `--ignore-unmatch` accepts paths that were
  // not staged.
  return *head ? mutate_paths(reset, paths) : mutate_paths(rm, paths);
}

std::expected<void, Error> Git::restore(std::span<const std::string> paths, const Discard& discard) const {
  if (auto ok = check_paths(paths); !ok) return ok;
  if (paths.empty()) return {};
  // Which paths git tracks, and which of the rest are untracked files that
  // git does not ignore: two listings for the whole list instead of a call
  // per path.
  std::unordered_set<std::string> tracked, to_discard;
  // Runs one listing command over all groups and gathers the names into `found`. Both listings
  // finish before the first change, so a failure here leaves the vault as it was.
  auto listed = [&](std::vector<std::string> prefix, std::span<const std::string> ps,
                    std::unordered_set<std::string>& found) -> std::expected<void, Error> {
    for (auto chunk : chunks(ps)) {
      auto out = run(with(prefix, chunk), true);
      if (!out) return std::unexpected(out.error());
      auto ok = process::success(std::move(*out));
      if (!ok) return std::unexpected(ok.error());
      // A cut listing would lack some tracked paths, and the loop below would silently skip them.
      if (ok->truncated) return std::unexpected(Error::output_too_large());
      std::string_view rest = ok->out;
      while (!rest.empty()) {
        // `a\0b\0` yields `a`, then `b`, then an empty rest that ends the loop.
        auto nul = rest.find('\0');
        found.emplace(rest.substr(0, nul));
        rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
      }
    }
    return {};
  };
  if (auto ok = listed({"ls-files", "-z", "--"}, paths, tracked); !ok) return ok;
  std::vector<std::string> untracked;
  for (const auto& p : paths) {
    if (!tracked.contains(p)) untracked.push_back(p);
  }
  if (!untracked.empty()) {
    if (auto ok = listed({"ls-files", "-z", "--others", "--exclude-standard", "--"}, untracked, to_discard); !ok) {
      return ok;
    }
  }

  auto restore_one = [&](std::span<const std::string> run_paths) -> std::expected<void, Error> {
    static const std::string prefix[] = {"restore", "--worktree", "--"};
    return mutate_paths(prefix, run_paths);
  };
  // Neighbouring tracked paths are restored together and untracked ones handled singly, which
  // keeps the caller's order. With `a`, `b`, `d` tracked and `c` not, the steps are restore `a b`,
  // discard `c`, restore `d`.
  std::size_t i = 0;
  while (i < paths.size()) {
    if (!tracked.contains(paths[i])) {
      if (to_discard.contains(paths[i])) {
        if (auto ok = discard(paths[i]); !ok) return ok;
      }
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < paths.size() && tracked.contains(paths[j])) ++j;
    for (auto chunk : chunks(paths.subspan(i, j - i))) {
      if (restore_one(chunk)) continue;
      // Redo the failed run one path at a time, so that the paths before
      // the failing one are restored and the ones after it untouched.
      for (std::size_t k = 0; k < chunk.size(); ++k) {
        // The first path that fails alone ends the whole call. If each one succeeds this time, the
        // group's earlier failure is dropped and the work goes on.
        if (auto ok = restore_one(chunk.subspan(k, 1)); !ok) return ok;
      }
    }
    i = j;
  }
  return {};
}

std::expected<void, Error> Git::restore_version(std::string_view rev, std::string_view p) const {
  if (auto ok = require_repo(); !ok) return ok;
  if (auto ok = guard::revision(rev); !ok) return ok;
  if (auto ok = path(p, true); !ok) return ok;
  // `checkout` with a revision writes the old version to the index as well as to the work tree, so
  // the change is staged afterwards.
  auto out = run({"checkout", std::string(rev), "--", std::string(p)}, false);
  if (!out) return std::unexpected(out.error());
  if (auto ok = process::success(std::move(*out)); !ok) return std::unexpected(ok.error());
  return {};
}

std::expected<std::string, Error> Git::commit(std::string_view message) const {
  if (auto ok = require_repo(); !ok) return std::unexpected(ok.error());
  // The size limit applies to the trimmed text, so white space around the message does not count.
  auto msg = text::trim(message);
  if (msg.empty() || msg.size() > kMaxMessageBytes || msg.find('\0') != std::string_view::npos) {
    return std::unexpected(Error::invalid_message());
  }
  auto staged = run({"diff", "--cached", "--quiet", "--no-ext-diff", "--"}, true);
  if (!staged) return std::unexpected(staged.error());
  // `--quiet` answers through the exit code: 0 means nothing is staged, 1 means something is, and
  // the rest are failures.
  if (staged->status == 0) return std::unexpected(Error::nothing_to_commit());
  if (!staged->exited_with_one()) return std::unexpected(Error::failed(text::decode_lossy(staged->err)));
  // The message goes in through standard input, and `verbatim` keeps lines that start with `#`,
  // which git might otherwise strip as comments.
  auto done = run({"commit", "--cleanup=verbatim", "-F", "-"}, false, process::kOutputLimit, std::string(msg));
  if (!done) return std::unexpected(done.error());
  if (auto ok = process::success(std::move(*done)); !ok) return std::unexpected(ok.error());
  // The commit already exists at this point, so an error from here on does not mean that nothing
  // was committed.
  auto hash = run({"rev-parse", "--short", "HEAD"}, true);
  if (!hash) return std::unexpected(hash.error());
  auto ok = process::success(std::move(*hash));
  if (!ok) return std::unexpected(ok.error());
  auto text = process::text(*ok);
  if (!text) return std::unexpected(text.error());
  return std::string(text::trim(*text));
}

}  // namespace git
