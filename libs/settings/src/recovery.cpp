/*
 * Does the disk work around loading and saving: tests whether a folder takes new files, renames a
 * damaged file to a free name and writes a backup beside the settings file. `open_with` runs the
 * test before it reads, and moves the file aside after parsing has failed. Both kinds of copy are
 * set to mode 0600; a failure to do so is ignored for the moved file but reported for the backup.
 */
#include "settings/recovery.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <fmt/format.h>

#include "atomic/write.hpp"
#include "text/utf8.hpp"

namespace quarn_settings::recovery {

using error::OsError;

namespace {

// `lstat` does not follow links, so a dangling symlink still counts as a taken name.
bool exists_no_follow(const std::filesystem::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

std::expected<void, OsError> chmod_path(const std::filesystem::path& p, mode_t mode) {
  while (::chmod(p.c_str(), mode) != 0) {
    if (errno != EINTR) return std::unexpected(OsError::last_os());
  }
  return {};
}

// Probe names tried before the folder counts as unwritable: a stale probe
// of a crashed process must not decide it.
constexpr int kProbeAttempts = 16;

}  // namespace

std::expected<std::filesystem::path, OsError> move_aside(const std::filesystem::path& file) {
  std::string name = text::decode_lossy(file.filename().native());
  std::string stem = "config";
  std::string ext = "toml";
  if (file.has_filename()) {
    std::filesystem::path fn = file.filename();
    // `config.toml` splits into `config` and `toml`, with `substr(1)` dropping the dot that the
    // format puts back. A name without an extension keeps `toml`, so `settings` becomes, say,
    // `settings.broken-1700000000.toml`.
    if (fn.has_extension()) {
      stem = text::decode_lossy(fn.stem().native());
      ext = text::decode_lossy(fn.extension().native().substr(1));
    } else {
      stem = name;
    }
  }
  std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  auto now = std::chrono::system_clock::now().time_since_epoch();
  long long secs = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  if (secs < 0) secs = 0;

  for (int n = 0; n <= 1000; ++n) {
    std::string candidate = n == 0 ? fmt::format("{}.broken-{}.{}", stem, secs, ext)
                                   : fmt::format("{}.broken-{}-{}.{}", stem, secs, n, ext);
    std::filesystem::path target = folder / candidate;
    // `rename` replaces an existing target, so without this check an earlier broken copy could be
    // lost.
    if (exists_no_follow(target)) continue;
    if (::rename(file.c_str(), target.c_str()) != 0) return std::unexpected(OsError::last_os());
    // The damaged file may hold secrets; its copy is for its owner only. The
    // move itself has succeeded, so a failure here changes nothing.
    (void)chmod_path(target, 0600);
    return target;
  }
  OsError e = OsError::os(EEXIST);
  return std::unexpected(e.with_text("too many broken copies"));
}

std::filesystem::path backup_path(const std::filesystem::path& file) {
  std::filesystem::path folder = file.parent_path();
  std::string name = file.has_filename() ? file.filename().native() : std::string();
  return folder / (name + ".bak");
}

std::expected<void, OsError> write_backup(const std::filesystem::path& file, std::string_view bytes) {
  // The backup holds the user's settings, secrets included: owner-only,
  // whatever the bits of the settings file.
  const mode_t mode = 0600;
  std::filesystem::path backup = backup_path(file);
  if (exists_no_follow(backup)) {
    if (auto r = chmod_path(backup, mode); !r) return r;
  }
  quarn_atomic::RealFs fs;
  if (auto r = quarn_atomic::atomic_write_custom(fs, 0, 0, backup, bytes); !r) return std::unexpected(r.error());
  // A backup that did not exist before the write was not narrowed above, so the mode is set here
  // as well.
  return chmod_path(backup, mode);
}

std::expected<void, OsError> check_writable(const std::filesystem::path& folder) {
  OsError last;
  for (int attempt = 0; attempt < kProbeAttempts; ++attempt) {
    std::string name = attempt == 0 ? fmt::format(".quarn-settings-probe-{}", ::getpid())
                                    : fmt::format(".quarn-settings-probe-{}-{}", ::getpid(), attempt);
    std::filesystem::path probe = folder / name;
    // O_EXCL refuses a name that is taken, so the `unlink` below removes a file this call made,
    // not someone else's.
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      int err = errno;
      last = OsError::os(err);
      // Only a taken name leads to another try; EACCES, for instance, settles the answer at once.
      if (err == EEXIST) continue;
      return std::unexpected(last);
    }
    ::close(fd);
    if (::unlink(probe.c_str()) != 0) return std::unexpected(OsError::last_os());
    return {};
  }
  return std::unexpected(last);
}

}  // namespace quarn_settings::recovery
