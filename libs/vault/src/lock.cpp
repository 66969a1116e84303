#include "vault/lock.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

#include <fmt/format.h>

#include "atomic/fs.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace vault::lock {

namespace {

// Lock files are one short line; anything longer is foreign and its first
// word is never a process id anyway.
constexpr std::size_t kLockReadCap = 64 * 1024;
constexpr int kAcquireRounds = 4;

std::atomic<std::uint64_t> swap_name_counter{0};

std::uint32_t own_pid() { return static_cast<std::uint32_t>(::getpid()); }

std::string lock_line() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  return fmt::format("{} {}\n", own_pid(), secs < 0 ? 0 : secs);
}

// What was found at a lock path: the file's identity and, when it could be
// opened, its first bytes.
struct Seen {
  dev_t dev = 0;
  ino_t ino = 0;
  bool readable = false;
  bool is_dir = false;
  std::string content;
  bool operator==(const Seen&) const = default;
};

std::expected<Seen, int> look(const std::filesystem::path& path) {
  Seen seen;
  quarn_atomic::File file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st;
  if (!file.is_open()) {
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(errno);
  } else {
    if (::fstat(file.fd(), &st) != 0) return std::unexpected(errno);
    if (S_ISREG(st.st_mode)) {
      seen.readable = true;
      seen.content.resize(kLockReadCap);
      std::size_t used = 0;
      while (used < seen.content.size()) {
        ssize_t n = ::read(file.fd(), seen.content.data() + used, seen.content.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          seen.readable = false;
          break;
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
      }
      seen.content.resize(seen.readable ? used : 0);
    }
  }
  seen.dev = st.st_dev;
  seen.ino = st.st_ino;
  seen.is_dir = S_ISDIR(st.st_mode);
  return seen;
}

}  // namespace

struct LockAccess {
  static Lock make(std::filesystem::path path, dev_t dev, ino_t ino) {
    return Lock(std::move(path), dev, ino, own_pid());
  }
  static void move_to(Lock& lock, const std::filesystem::path& path) { lock.path_ = path; }
  static void forget(Lock& lock) { lock.owned_ = false; }
};

Lock::Lock(std::filesystem::path path, dev_t dev, ino_t ino, std::uint32_t pid)
    : path_(std::move(path)), dev_(dev), ino_(ino), pid_(pid), owned_(true) {}

Lock::Lock(Lock&& other) noexcept
    : path_(std::move(other.path_)), dev_(other.dev_), ino_(other.ino_), pid_(other.pid_), owned_(other.owned_) {
  other.owned_ = false;
}

Lock& Lock::operator=(Lock&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    dev_ = other.dev_;
    ino_ = other.ino_;
    pid_ = other.pid_;
    owned_ = other.owned_;
    other.owned_ = false;
  }
  return *this;
}

Lock::~Lock() { release(); }

void Lock::release() {
  if (!owned_) return;
  owned_ = false;
  // A forked child, or a lock another process has taken over, leaves the
  // file alone.
  if (pid_ != own_pid()) return;
  auto seen = look(path_);
  if (!seen || seen->dev != dev_ || seen->ino != ino_ || !seen->readable) return;
  if (holder_of_text(seen->content) != pid_) return;
  ::unlink(path_.c_str());
}

std::expected<Lock, quarn_atomic::Error> create(const std::filesystem::path& path) {
  quarn_atomic::File file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!file.is_open()) return std::unexpected(quarn_atomic::Error::last_os());
  struct stat st;
  if (::fstat(file.fd(), &st) != 0) {
    auto e = quarn_atomic::Error::last_os();
    file.close();
    ::unlink(path.c_str());
    return std::unexpected(e);
  }
  // An empty lock would look stale to the next opener, so a lock whose line
  // could not be written is no lock.
  if (auto w = file.write_all(lock_line()); !w) {
    file.close();
    struct stat now;
    if (::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) ::unlink(path.c_str());
    return std::unexpected(w.error());
  }
  return LockAccess::make(path, st.st_dev, st.st_ino);
}

std::optional<std::uint32_t> holder_of_text(std::string_view content) {
  const std::string text = text::decode_lossy(content);
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto d = text::decode_at(text, pos);
    if (!text::is_white_space(d.cp)) break;
    pos += d.len;
  }
  std::size_t end = pos;
  while (end < text.size()) {
    auto d = text::decode_at(text, end);
    if (text::is_white_space(d.cp)) break;
    end += d.len;
  }
  std::string_view word = std::string_view(text).substr(pos, end - pos);
  if (!word.empty() && word[0] == '+') word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<std::uint32_t> holder(const std::filesystem::path& path) {
  auto seen = look(path);
  if (!seen || !seen->readable) return std::nullopt;
  return holder_of_text(seen->content);
}

bool process_alive(std::uint32_t pid) {
  struct stat st;
  return ::stat(fmt::format("/proc/{}", pid).c_str(), &st) == 0;
}

namespace {

enum class Outcome { Taken, Retry, Failed };

// Swaps the stale file `seen` at `path` for a file holding this process's
// line. The path never stands empty while a live lock might be at stake, so
// a third process cannot slip in a lock of its own.
Outcome take_over(const std::filesystem::path& path, const Seen& seen, std::optional<Lock>& out,
                  quarn_atomic::Error& error) {
  const auto spare = path.parent_path() /
                     fmt::format("{}.{}-{}.new", path.filename().native(), own_pid(), swap_name_counter.fetch_add(1));
  auto made = create(spare);
  if (!made) {
    error = made.error();
    return Outcome::Failed;
  }
  Lock mine = std::move(*made);

  if (::renameat2(AT_FDCWD, spare.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
    auto came_out = look(spare);
    if (came_out && *came_out == seen) {
      ::unlink(spare.c_str());
      LockAccess::move_to(mine, path);
      out = std::move(mine);
      return Outcome::Taken;
    }
    // Someone replaced the stale lock in the meantime: give theirs back.
    if (::renameat2(AT_FDCWD, spare.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0) {
      // Our file at `path` was removed by someone else; put theirs back.
      LockAccess::forget(mine);
      if (::link(spare.c_str(), path.c_str()) != 0 && errno != EEXIST) {
        error = quarn_atomic::Error::last_os();
        ::unlink(spare.c_str());
        return Outcome::Failed;
      }
      ::unlink(spare.c_str());
    }
    return Outcome::Retry;
  }
  const int swap_errno = errno;
  if (swap_errno == EINVAL || swap_errno == ENOSYS || swap_errno == EOPNOTSUPP) {
    // A file system that cannot swap names: check once more, then replace.
    auto again = look(path);
    if (!again || !(*again == seen)) return Outcome::Retry;
    ::unlink(path.c_str());
  } else if (swap_errno != ENOENT) {
    error = quarn_atomic::Error::os(swap_errno);
    return Outcome::Failed;
  }
  // The path is free: a hard link claims it only if it is still free.
  if (::link(spare.c_str(), path.c_str()) == 0) {
    ::unlink(spare.c_str());
    LockAccess::move_to(mine, path);
    out = std::move(mine);
    return Outcome::Taken;
  }
  if (errno != EEXIST) {
    error = quarn_atomic::Error::last_os();
    return Outcome::Failed;
  }
  return Outcome::Retry;
}

}  // namespace

std::expected<Lock, Refused> acquire(const std::filesystem::path& path) {
  for (int round = 0; round < kAcquireRounds; ++round) {
    auto made = create(path);
    if (made) return std::move(*made);
    if (made.error().kind != quarn_atomic::ErrorKind::AlreadyExists) {
      return std::unexpected(Refused{Refused::Failed, 0, made.error()});
    }
    auto seen = look(path);
    if (!seen) continue;  // gone again: try to create it
    if (seen->readable) {
      if (auto pid = holder_of_text(seen->content); pid && process_alive(*pid)) {
        return std::unexpected(Refused{Refused::Locked, *pid, {}});
      }
    }
    // A folder in the lock's place cannot be removed; it holds the vault.
    if (seen->is_dir) continue;
    std::optional<Lock> taken;
    quarn_atomic::Error error;
    switch (take_over(path, *seen, taken, error)) {
      case Outcome::Taken: return std::move(*taken);
      case Outcome::Failed: return std::unexpected(Refused{Refused::Failed, 0, error});
      case Outcome::Retry: break;
    }
  }
  return std::unexpected(Refused{Refused::Locked, holder(path).value_or(0), {}});
}

}  // namespace vault::lock
