/*
 * Opens a vault folder, maps vault-relative texts to paths below its root, and reads, saves,
 * renames and deletes there. Such texts go through `walk`, which follows links and refuses those
 * leading out; `resolve` takes its result as it is, while `resolve_mutating` and `private_target`
 * also turn away reserved folders. The saves that are given a full path check where its links end
 * instead. Writes, new folders and renames that succeed end in `record_save`, which must run after
 * the change because it stamps what is then on disk. `root_` is canonical, and the comparisons
 * with it rely on that.
 */
#include "vault/vault.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "atomic/batch.hpp"
#include "atomic/fs.hpp"
#include "atomic/write.hpp"
#include "fsutil.hpp"
#include "text/utf8.hpp"
#include "trash.hpp"
#include "vault/pathguard.hpp"

namespace vault {

namespace {

constexpr std::size_t kRecordedAncestors = 64;
constexpr std::size_t kCompareChunk = 256 * 1024;

bool is_reserved_name(std::string_view first) { return first == kStateFolder || first == kOtherAppFolder; }

// Whether the regular file at `path` holds exactly `bytes`, compared in
// chunks so that no second copy of a large file is made.
std::expected<bool, Error> holds_bytes(const std::filesystem::path& path, std::string_view bytes) {
  quarn_atomic::File file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.is_open()) return std::unexpected(io("read", path, errno));
  struct stat st;
  if (::fstat(file.fd(), &st) != 0) return std::unexpected(io("read", path, errno));
  // A different size settles the answer without reading a byte.
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != bytes.size()) return false;
  std::string chunk;
  // The extra byte keeps the buffer from being empty and exposes a file that has grown: for 5
  // expected bytes the buffer takes 6, and a read of 6 is a mismatch.
  chunk.resize_and_overwrite(std::min(bytes.size() + 1, kCompareChunk), [](char*, std::size_t n) { return n; });
  std::size_t done = 0;
  for (;;) {
    ssize_t n = ::read(file.fd(), chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io("read", path, errno));
    }
    // End of file. A file that shrank after the fstat ends here with `done` too small and counts
    // as different.
    if (n == 0) return done == bytes.size();
    const auto got = static_cast<std::size_t>(n);
    // The length test comes first, as it keeps memcmp from running past the end of `bytes`.
    if (got > bytes.size() - done || std::memcmp(chunk.data(), bytes.data() + done, got) != 0) return false;
    done += got;
  }
}

// `detail::real_location` of a path, found without resolving the root again
// when the path is a normal one below it: its components are looked at one
// by one, and only a symbolic link among them (or a failure to look other
// than "not there") needs the full resolution. Below a missing component
// nothing can be a link.
std::filesystem::path real_location_below(const std::filesystem::path& root, const std::filesystem::path& path) {
  const std::string& p = path.native();
  // Index of the first character below the root: 3 for the root `/v`, but 1 for `/`, which already
  // ends in its slash.
  const std::size_t below = root.native() == "/" ? 1 : root.native().size() + 1;
  if (!detail::within(root, path) || p.size() <= below) return detail::real_location(path);
  std::vector<std::size_t> ends;  // where each component below the root ends
  for (std::size_t start = below; start <= p.size();) {
    std::size_t end = p.find('/', start);
    if (end == std::string::npos) end = p.size();
    const std::string_view part(p.data() + start, end - start);
    // Such parts would make the prefixes below misleading, so the full resolution takes over. A
    // trailing slash ends up here too, as an empty last part.
    if (part.empty() || part == "." || part == "..") return detail::real_location(path);
    ends.push_back(end);
    start = end + 1;
  }
  // For the root `/v` and the path `/v/a/b.md` the ends are 4 and 9, so `/v/a` is looked at first
  // and then the whole path.
  for (std::size_t end : ends) {
    const std::string upto = p.substr(0, end);
    struct stat st;
    if (::lstat(upto.c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return path;
      return detail::real_location(path);
    }
    if (S_ISLNK(st.st_mode)) return detail::real_location(path);
  }
  return path;
}

std::uint64_t now_millis() {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // A clock set before 1970 gives 0; the plain cast would turn a negative count into a huge
  // number.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// The result of walking a vault-relative text: the path handed to callers
// and where it really lies (links resolved, also when nothing is there yet).
struct Walked {
  std::filesystem::path path;
  std::filesystem::path real;
};

// Goes through the parts once, keeping two paths: `current` as spelled and `real` with links
// replaced. With `/v/a/l` linking to `/v/x`, the text `a/l/n.md` takes `real` through `/v/a` and
// `/v/x` to `/v/x/n.md`. If that file exists, both results are its canonical path; if not, `path`
// keeps the spelling `/v/a/l/n.md`.
std::expected<Walked, Error> walk(const std::filesystem::path& root, std::string_view text) {
  auto normal = pathguard::normalise(text);
  if (!normal) return std::unexpected(normal.error());

  std::filesystem::path current = root;
  std::filesystem::path real = root;
  // Stays true as long as the parts looked at exist; once one is missing, the rest is joined
  // without touching the disk.
  bool examining = true;
  bool linked = false;
  int missing = 0;  // why the first missing component was not found
  std::string_view rest = *normal;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    current /= part;
    if (examining) {
      struct stat st;
      if (::lstat(current.c_str(), &st) != 0) {
        // Nothing below can be examined either: the rest is new.
        examining = false;
        missing = errno;
      } else if (S_ISLNK(st.st_mode)) {
        // Resolved from `current`, so links met earlier and chains of links are covered as well.
        auto target = detail::canonical_path(current);
        // A link that cannot be resolved is refused like one that leads out, since it is not known
        // where a write through it would land.
        if (!target || !detail::within(root, *target)) return std::unexpected(Error::outside(text));
        real = std::move(*target);
        linked = true;
        // `real` already stands at the target, so the name of the link must not be appended to it.
        continue;
      }
    }
    real /= part;
  }
  // The root is canonical and the parts hold no `.`, `..` or empty names, so
  // without a link on the way the joined path is canonical already, and what
  // the last look found stands.
  if (!linked) {
    if (examining) return Walked{current, current};
    // Other codes, such as EACCES, do not prove that nothing is there. They fall through to the
    // stat below, which reports a failure of its own.
    if (missing == ENOENT || missing == ENOTDIR) return Walked{current, std::move(real)};
  }
  struct stat st;
  if (::stat(current.c_str(), &st) != 0) {
    // The walk went through a link, but the end does not exist yet. The two paths may differ here,
    // which is why callers check `real`.
    if (errno == ENOENT || errno == ENOTDIR) return Walked{current, std::move(real)};
    return std::unexpected(io("resolve", current, errno));
  }
  auto canonical = detail::canonical_path(current);
  if (!canonical) return std::unexpected(io("resolve", current, errno));
  // What exists behind a link is returned under its own path, so a later rename or delete acts on
  // the linked file and not on the link.
  return Walked{*canonical, *canonical};
}

}  // namespace

// The root is created before its canonical path is taken, and the state folder is then placed
// below that canonical path. The state folder has to exist before `open` can put the lock file in
// it.
std::expected<Prepared, Error> prepare(const std::filesystem::path& root) {
  if (int err = detail::create_dirs(root)) return std::unexpected(io("create the vault", root, err));
  auto canonical = detail::canonical_path(root);
  if (!canonical) return std::unexpected(io("open the vault", root, errno));
  std::filesystem::path state = *canonical / kStateFolder;
  if (int err = detail::create_dirs(state)) return std::unexpected(io("create the state folder", state, err));
  return Prepared{std::move(*canonical), std::move(state)};
}

// The root must come in canonical, as both open functions pass it. A read-only vault holds no
// lock.
Vault::Vault(std::filesystem::path root, std::optional<lock::Lock> lock, bool read_only)
    : root_(std::move(root)),
      lock_(std::move(lock)),
      self_writes_(std::make_shared<watch::SelfWrites>()),
      read_only_(read_only) {}

// The lock moves into the returned vault and stays with it. If it is refused, the folders that
// `prepare` created remain.
std::expected<Vault, Error> Vault::open(const std::filesystem::path& root) {
  auto prepared = prepare(root);
  if (!prepared) return std::unexpected(prepared.error());
  const std::filesystem::path lock_path = prepared->state_folder / "lock";
  auto taken = lock::acquire(lock_path);
  if (!taken) {
    // Only a lock held by another process has a pid to name; other refusals are reported as
    // failures to create the lock file.
    if (taken.error().why == lock::Refused::Locked) return std::unexpected(Error::locked(taken.error().pid));
    return std::unexpected(io("create the lock file", lock_path, taken.error().error));
  }
  return Vault(std::move(prepared->root), std::move(*taken), false);
}

// Creates neither the root nor the state folder and takes no lock, so it also works where nothing
// may be written. Without `prepare`, it has to check for itself that the root is a folder.
std::expected<Vault, Error> Vault::open_read_only(const std::filesystem::path& root) {
  auto canonical = detail::canonical_path(root);
  if (!canonical) return std::unexpected(io("open the vault", root, errno));
  struct stat st;
  if (::stat(canonical->c_str(), &st) != 0) return std::unexpected(io("open the vault", root, errno));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(io("open the vault", root, ENOTDIR));
  return Vault(std::move(*canonical), std::nullopt, true);
}

// Reserved folders are allowed here, as nothing is changed by resolving; changes go through
// `resolve_mutating` or `private_target`.
std::expected<std::filesystem::path, Error> Vault::resolve(std::string_view path) const {
  auto walked = walk(root_, path);
  if (!walked) return std::unexpected(walked.error());
  return std::move(walked->path);
}

// Applies the reserved check twice: to the text, then to where it really lies. If `notes` links to
// the state folder, the text passes but the first component of `real` gives it away.
std::expected<std::filesystem::path, Error> Vault::resolve_mutating(std::string_view path) const {
  auto walked = walk(root_, path);
  if (!walked) return std::unexpected(walked.error());
  if (pathguard::starts_in(path, kOtherAppFolder) || pathguard::starts_in(path, kStateFolder)) {
    return std::unexpected(Error::reserved(path));
  }
  // Links may lead into the reserved folders or to the root itself.
  if (!detail::within(root_, walked->real)) return std::unexpected(Error::outside(path));
  const std::string_view first = detail::first_component_below(root_, walked->real);
  // An empty first component means that `real` is the root itself, which must not be renamed or
  // deleted.
  if (first.empty() || is_reserved_name(first)) return std::unexpected(Error::reserved(path));
  return std::move(walked->path);
}

// The open in `read_file` refuses a link as the last component. Linked files can still be read
// because `resolve` returns the canonical path of what exists.
std::expected<std::string, Error> Vault::read(std::string_view path) const {
  auto resolved = resolve(path);
  if (!resolved) return std::unexpected(resolved.error());
  return read_file(*resolved);
}

std::expected<OpenFile, Error> Vault::open_file(std::string_view path) const {
  auto resolved = resolve(path);
  if (!resolved) return std::unexpected(resolved.error());
  // The qualifier is needed: inside the class the plain name finds this member, not the free
  // function.
  return vault::open_file(*resolved);
}

// Checks where a save would land and then creates the parent folders. The order matters, as a
// refused path must leave no new folders behind.
std::expected<void, Error> Vault::check_save_target(const std::filesystem::path& path) const {
  // The file that would really be replaced: the end of a link chain, even a
  // dangling one, must lie inside the vault.
  auto target = quarn_atomic::resolve_links(path);
  // This follows links at the end of the path; links among the folders before it are left to
  // `real_location_below`.
  if (!target) return std::unexpected(io("save", path, target.error()));
  const std::filesystem::path real = real_location_below(root_, *target);
  if (!detail::within(root_, real) || real == root_) return std::unexpected(Error::outside(display(path)));

  if (path.has_parent_path()) {
    const std::filesystem::path parent = path.parent_path();
    if (int err = detail::create_dirs(parent)) return std::unexpected(io("create the folder", parent, err));
  }
  return {};
}

// Gives true when the file already holds `bytes` and need not be written. Even then the target has
// been checked, and with a false result the parent folders exist for the write.
std::expected<bool, Error> Vault::prepare_save(const std::filesystem::path& path, std::string_view bytes) const {
  if (auto checked = check_save_target(path); !checked) return std::unexpected(checked.error());
  struct stat st;
  // The size from stat decides whether the contents are worth comparing. A failed stat is no error
  // here, since the file may simply be new.
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == bytes.size()) {
    auto same = holds_bytes(path, bytes);
    if (!same) return std::unexpected(same.error());
    if (*same) return true;
  }
  return false;
}

// Checks all the items before the first file is replaced, then writes only the changed ones as one
// batch. Failures carry the number of leading items that are settled, and `settled` receives the
// same kind of number, counted in `items` and not in the batch.
std::expected<void, Vault::SaveAllFailure> Vault::save_all(
    const std::vector<std::pair<std::filesystem::path, std::string_view>>& items,
    const std::function<void(std::size_t)>& settled) {
  std::vector<quarn_atomic::BatchItem> batch;
  std::vector<std::size_t> positions;  // of the batch items among `items`
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto unchanged = prepare_save(items[i].first, items[i].second);
    // No file has been replaced at this point, so the count is 0, though parent folders may
    // already have been created.
    if (!unchanged) return std::unexpected(SaveAllFailure{0, std::move(unchanged.error())});
    if (*unchanged) continue;
    batch.push_back({items[i].first, items[i].second});
    positions.push_back(i);
  }
  quarn_atomic::RealFs fs;
  // Once k files are replaced, so is every item before the next file to
  // replace: those between were left alone.
  std::function<void(std::size_t)> replaced;
  if (settled) {
    // With item 1 of four unchanged, `positions` is 0, 2, 3. After one replacement `settled` gets
    // 2, as items 0 and 1 are finished; after three it gets 4.
    replaced = [&](std::size_t k) { settled(k < batch.size() ? positions[k] : items.size()); };
  }
  auto written = quarn_atomic::atomic_write_all(fs, batch, replaced);
  const std::size_t published = written ? batch.size() : written.error().done;
  // Files replaced before a failure are on disk all the same, so they are recorded before the
  // error is returned.
  for (std::size_t k = 0; k < published; ++k) record_save(batch[k].path);
  if (!written) {
    const auto& f = written.error();
    // With `positions` 0, 2, 3 and the last file failing after two replacements, 3 items are done.
    // If nothing was replaced, 0 is reported even when unchanged items come first.
    const std::size_t done = f.done == 0 ? 0 : positions[f.failed];
    return std::unexpected(SaveAllFailure{done, io("save", batch[f.failed].path, f.error)});
  }
  // Gives the full count also when no item had to be written.
  if (settled) settled(items.size());
  return {};
}

// Returns true when the file already held `bytes` and was left alone, false when it was written.
std::expected<bool, Error> Vault::save(const std::filesystem::path& path, std::string_view bytes) {
  auto unchanged = prepare_save(path, bytes);
  if (!unchanged) return std::unexpected(unchanged.error());
  if (*unchanged) return true;
  quarn_atomic::RealFs fs;
  if (auto w = quarn_atomic::atomic_write_custom(fs, 0, 0, path, bytes); !w) {
    return std::unexpected(io("save", path, w.error()));
  }
  record_save(path);
  return false;
}

// Creates a file and never compares contents: an existing one is an error even if it holds the
// same bytes.
std::expected<void, Error> Vault::save_new(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path real = detail::real_location(path);
  if (!detail::within(root_, real) || real == root_) return std::unexpected(Error::outside(display(path)));
  if (path.has_parent_path()) {
    const std::filesystem::path parent = path.parent_path();
    if (int err = detail::create_dirs(parent)) return std::unexpected(io("create the folder", parent, err));
  }
  quarn_atomic::RealFs fs;
  if (auto w = quarn_atomic::atomic_create(fs, path, bytes); !w) {
    // The create itself reports a name already in use. A separate check beforehand would leave a
    // gap in which another process could take the name.
    if (w.error().kind == quarn_atomic::ErrorKind::AlreadyExists) return std::unexpected(Error::exists(display(path)));
    return std::unexpected(io("save", path, w.error()));
  }
  record_save(path);
  return {};
}

// Unlike `resolve_mutating`, this lets the state folder through, as the vault keeps its own files
// there. The other reserved folder stays closed, whether it is named directly or reached through a
// link.
std::expected<std::filesystem::path, Error> Vault::private_target(std::string_view path) const {
  if (read_only_) return std::unexpected(Error::read_only());
  auto walked = walk(root_, path);
  if (!walked) return std::unexpected(walked.error());
  if (pathguard::starts_in(path, kOtherAppFolder)) return std::unexpected(Error::reserved(path));
  if (detail::within(root_, walked->real) && detail::first_component_below(root_, walked->real) == kOtherAppFolder) {
    return std::unexpected(Error::reserved(path));
  }
  return std::move(walked->path);
}

std::expected<bool, Error> Vault::write_private(std::string_view path, std::string_view bytes) {
  auto target = private_target(path);
  if (!target) return std::unexpected(target.error());
  return save(*target, bytes);
}

// Writes the contents of an open file followed by `tail`. It takes the descriptor, so the source
// need not be held in memory, and unlike `save` it does not look for an unchanged target.
std::expected<void, Vault::PrivateCopyFailure> Vault::write_private_copy(std::string_view path, const OpenFile& from,
                                                                        std::string_view tail) {
  auto target = private_target(path);
  if (!target) return std::unexpected(PrivateCopyFailure{std::move(target.error())});
  if (auto checked = check_save_target(*target); !checked) {
    return std::unexpected(PrivateCopyFailure{std::move(checked.error())});
  }
  quarn_atomic::RealFs fs;
  auto written = quarn_atomic::atomic_write_copy(fs, 0, 0, *target, {from.file.fd(), from.size}, tail);
  if (!written) {
    auto& f = written.error();
    // The flag tells the caller that the source could not be read; without it the fault lies with
    // the target.
    if (f.reading) return std::unexpected(PrivateCopyFailure{io("read", from.path, std::move(f.error)), true});
    return std::unexpected(PrivateCopyFailure{io("save", *target, std::move(f.error))});
  }
  record_save(*target);
  return {};
}

std::expected<void, Error> Vault::create_dir(std::string_view path) {
  if (read_only_) return std::unexpected(Error::read_only());
  auto resolved = resolve_mutating(path);
  if (!resolved) return std::unexpected(resolved.error());
  if (int err = detail::create_dirs(*resolved)) return std::unexpected(io("create the folder", *resolved, err));
  record_save(*resolved);
  return {};
}

// Never replaces a different file. Missing parent folders of the destination are created first and
// remain if the rename then fails.
std::expected<void, Error> Vault::rename(std::string_view from, std::string_view to) {
  if (read_only_) return std::unexpected(Error::read_only());
  auto source = resolve_mutating(from);
  if (!source) return std::unexpected(source.error());
  auto destination = resolve_mutating(to);
  if (!destination) return std::unexpected(destination.error());

  if (destination->has_parent_path()) {
    const std::filesystem::path parent = destination->parent_path();
    if (int err = detail::create_dirs(parent)) return std::unexpected(io("create the folder", parent, err));
  }
  int err = detail::rename_noreplace(*source, *destination);
  if (err == EEXIST) {
    // Only the same file under another spelling (a change of letter case on
    // a case-insensitive file system, or the same path) may be renamed over.
    const std::filesystem::path spelled = root_ / *pathguard::normalise(to);
    // For `n.md` to `N.md` on a case-insensitive file system the new name already exists, but as
    // the same entry. `spelled` is built from the text, since `destination` may be a canonical
    // path. `normalise` cannot fail here, as `resolve_mutating` has already accepted `to`.
    if (!detail::same_entry(*source, spelled)) return std::unexpected(Error::exists(to));
    // The plain rename is allowed to replace, so it may run only after the check above. A path
    // renamed to itself succeeds without a change.
    err = ::rename(source->c_str(), spelled.c_str()) == 0 ? 0 : errno;
  }
  if (err != 0) return std::unexpected(io("rename", *source, err));
  // The source is not recorded: after the move there is nothing left at its path to stamp.
  record_save(*destination);
  return {};
}

namespace detail {

std::expected<std::filesystem::path, Error> move_into_trash(const std::filesystem::path& item,
                                                            const std::filesystem::path& trash_folder,
                                                            std::string_view name) {
  for (int i = 0; i <= kTrashSuffixes; ++i) {
    std::filesystem::path candidate = trash_folder / (i == 0 ? std::string(name) : fmt::format("{}.{}", name, i));
    struct stat st;
    if (::lstat(candidate.c_str(), &st) == 0) continue;
    // The lstat above only skips names known to be taken. This call decides, and EEXIST means that
    // another process took the name in between, so the next one is tried.
    const int err = rename_noreplace(item, candidate);
    if (err == 0) return candidate;
    if (err != EEXIST) return std::unexpected(io("move to the trash", item, err));
  }
  return std::unexpected(Error::trash_full());
}

}  // namespace detail

// Moves the item into a trash folder named after the current time and returns its new path.
std::expected<std::filesystem::path, Error> Vault::delete_to_trash(std::string_view path) {
  if (read_only_) return std::unexpected(Error::read_only());
  auto resolved = resolve_mutating(path);
  if (!resolved) return std::unexpected(resolved.error());
  // The decoded name is used in the trash, so a name that is not valid UTF-8 may look different
  // there.
  const std::string name = text::decode_lossy(resolved->filename().native());
  if (name.empty() || name == "." || name == "..") return std::unexpected(Error::outside(path));
  // Two deletions within one millisecond share this folder; a second `n.md` then becomes `n.md.1`.
  const std::filesystem::path trash = root_ / kStateFolder / "trash" / std::to_string(now_millis());
  if (int err = detail::create_dirs(trash)) return std::unexpected(io("create the trash folder", trash, err));
  return detail::move_into_trash(*resolved, trash, name);
}

std::expected<void, Error> Vault::delete_permanently(std::string_view path) {
  if (read_only_) return std::unexpected(Error::read_only());
  auto resolved = resolve_mutating(path);
  if (!resolved) return std::unexpected(resolved.error());
  struct stat st;
  if (::stat(resolved->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::error_code ec;
    // Links inside the folder are removed, not followed. If an error stops this halfway, what was
    // already deleted stays deleted.
    std::filesystem::remove_all(*resolved, ec);
    if (ec) return std::unexpected(io("delete", *resolved, ec.value()));
    return {};
  }
  // A path with nothing there also comes here, so deleting a missing item is an error and not a
  // silent success.
  if (::unlink(resolved->c_str()) != 0) return std::unexpected(io("delete", *resolved, errno));
  return {};
}

// Stamps the path and the folders above it, as a new or replaced entry also changes the
// modification time of its folder. For `/v/a/b.md` in `/v` that is the file and `/v/a`; the root
// is left out.
void Vault::record_save(const std::filesystem::path& path) const {
  self_writes_->record(path);
  std::filesystem::path current = path;
  for (std::size_t recorded = 0; recorded < kRecordedAncestors; ++recorded) {
    if (!current.has_parent_path()) break;
    std::filesystem::path parent = current.parent_path();
    // The first test ends the climb at `/`, whose parent is itself, should the path not lie below
    // the root.
    if (parent == current || parent == root_) break;
    self_writes_->record(parent);
    current = std::move(parent);
  }
}

}  // namespace vault
