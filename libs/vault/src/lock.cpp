#include "vault/lock.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "atomic/fs.hpp"
#include "atomic/write.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace vault::lock {

namespace {

// Lock files are one short line; anything longer is foreign and its first
// word is never a process id anyway.
constexpr std::size_t kLockReadCap = 64 * 1024;
constexpr int kAcquireRounds = 4;
constexpr mode_t kLockMode = 0644;

std::atomic<std::uint64_t> aside_name_counter{0};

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
      auto content = quarn_atomic::read_to_end(file.fd(), kLockReadCap, static_cast<std::size_t>(st.st_size));
      seen.readable = content.has_value();
      if (content) seen.content = std::move(*content);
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

std::expected<Lock, quarn_atomic::Error> create(const std::filesystem::path& path, quarn_atomic::AtomicFs& fs) {
  // The line is written to a private sibling first and published with a hard
  // link, which fails like an exclusive create when a lock is there: the lock
  // never exists without its line, so no opener can take a lock being made
  // for an empty, stale one.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const std::filesystem::path temp = folder / quarn_atomic::temp_name(path.filename().native());
  auto made = fs.create_new(temp);
  if (!made) return std::unexpected(made.error());
  quarn_atomic::File file = std::move(*made);
  auto fail = [&](quarn_atomic::Error e) -> std::expected<Lock, quarn_atomic::Error> {
    file.close();
    (void)fs.remove(temp);
    return std::unexpected(std::move(e));
  };
  struct stat st;
  if (::fstat(file.fd(), &st) != 0) return fail(quarn_atomic::Error::last_os());
  if (auto p = fs.set_permissions(file, kLockMode); !p) return fail(p.error());
  if (auto w = file.write_all(lock_line()); !w) return fail(w.error());
  file.close();
  auto linked = fs.hard_link(temp, path);
  (void)fs.remove(temp);
  if (!linked) return std::unexpected(linked.error());
  return LockAccess::make(path, st.st_dev, st.st_ino);
}

std::expected<Lock, quarn_atomic::Error> create(const std::filesystem::path& path) {
  quarn_atomic::RealFs fs;
  return create(path, fs);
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

// How long a takeover waits for another opener's takeover to finish.
constexpr int kTakeoverWaits = 100;
constexpr auto kTakeoverPause = std::chrono::milliseconds(2);

// Takes over the stale file `seen` at `path`. Takeovers by openers of this
// program are serialised by an advisory lock on the state folder, and each
// checks again under it that the file is still the one judged stale, so a
// live lock is never removed. The stale file is moved aside and checked once
// more before it is deleted; the new lock is then created exclusively, so an
// opener that creates the lock in the meantime wins instead.
Outcome take_over(const std::filesystem::path& path, const Seen& seen, quarn_atomic::AtomicFs& fs,
                  std::optional<Lock>& out, quarn_atomic::Error& error) {
  quarn_atomic::File folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.is_open()) {
    error = quarn_atomic::Error::last_os();
    return Outcome::Failed;
  }
  bool busy = true;
  for (int wait = 0; wait < kTakeoverWaits && busy; ++wait) {
    if (::flock(folder.fd(), LOCK_EX | LOCK_NB) == 0 || (errno != EWOULDBLOCK && errno != EINTR)) {
      busy = false;  // serialised, or no advisory locks here: go on without
    } else {
      std::this_thread::sleep_for(kTakeoverPause);
    }
  }
  if (busy) return Outcome::Retry;

  auto again = look(path);
  if (again) {
    if (!(*again == seen)) return Outcome::Retry;
    const auto aside = path.parent_path() / fmt::format("{}.stale-{}-{}", path.filename().native(), own_pid(),
                                                        aside_name_counter.fetch_add(1));
    if (::rename(path.c_str(), aside.c_str()) != 0) {
      if (errno != ENOENT) {
        error = quarn_atomic::Error::last_os();
        return Outcome::Failed;
      }
    } else {
      auto moved = look(aside);
      if (!moved || !(*moved == seen)) {
        // Not the file judged stale after all: put it back unless a new
        // lock has appeared meanwhile.
        (void)::link(aside.c_str(), path.c_str());
        ::unlink(aside.c_str());
        return Outcome::Retry;
      }
      ::unlink(aside.c_str());
    }
  }
  auto made = create(path, fs);
  if (made) {
    out = std::move(*made);
    return Outcome::Taken;
  }
  if (made.error().kind == quarn_atomic::ErrorKind::AlreadyExists) return Outcome::Retry;
  error = made.error();
  return Outcome::Failed;
}

}  // namespace

std::expected<Lock, Refused> acquire(const std::filesystem::path& path, quarn_atomic::AtomicFs& fs) {
  for (int round = 0; round < kAcquireRounds; ++round) {
    auto made = create(path, fs);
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
    switch (take_over(path, *seen, fs, taken, error)) {
      case Outcome::Taken: return std::move(*taken);
      case Outcome::Failed: return std::unexpected(Refused{Refused::Failed, 0, error});
      case Outcome::Retry: break;
    }
  }
  return std::unexpected(Refused{Refused::Locked, holder(path).value_or(0), {}});
}

std::expected<Lock, Refused> acquire(const std::filesystem::path& path) {
  quarn_atomic::RealFs fs;
  return acquire(path, fs);
}

}  // namespace vault::lock
