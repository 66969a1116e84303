// The single-writer lock of a vault: the file `.vellumtide/lock` holding
// "{pid} {unix seconds}\n". A `Lock` owns that file for as long as it lives
// and removes it when destroyed, but only while the file there is still the
// one it made and still names this process.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "atomic/error.hpp"
#include "atomic/fs.hpp"

namespace vault::lock {

class Lock {
 public:
  Lock(Lock&& other) noexcept;
  Lock& operator=(Lock&& other) noexcept;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  ~Lock();

  const std::filesystem::path& path() const { return path_; }

 private:
  friend struct LockAccess;
  Lock(std::filesystem::path path, dev_t dev, ino_t ino, std::uint32_t pid);
  void release();

  std::filesystem::path path_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  std::uint32_t pid_ = 0;
  bool owned_ = false;
};

// Creates the lock file (bits 0644) holding this process's line, never
// replacing anything: the line is written to a temporary sibling that is then
// hard-linked into place, so the file is never seen without its line.
// `AlreadyExists` when anything is at the path; any failure leaves nothing.
// `fs` is the seam tests put pauses and failures into.
std::expected<Lock, quarn_atomic::Error> create(const std::filesystem::path& path, quarn_atomic::AtomicFs& fs);
std::expected<Lock, quarn_atomic::Error> create(const std::filesystem::path& path);

// The process id named by a lock file: its first word (split at Unicode white
// space) read as an unsigned 32-bit decimal number with an optional `+`.
// Nothing when the file cannot be read or the word is not such a number.
std::optional<std::uint32_t> holder(const std::filesystem::path& path);
std::optional<std::uint32_t> holder_of_text(std::string_view content);

// Whether a process with this id runs (its folder under /proc exists).
bool process_alive(std::uint32_t pid);

struct Refused {
  enum Why { Locked, Failed } why = Failed;
  std::uint32_t pid = 0;      // Locked: the live holder, 0 when none can be read
  quarn_atomic::Error error;  // Failed: the failure of creating the file
};

// Takes the lock at `path`: creates it, or takes over a lock whose holder no
// longer runs, so that two processes never both hold it: takeovers are
// serialised by an advisory lock on the folder, the stale file is checked
// again, moved aside, checked once more and deleted, and the new lock is
// created exclusively. At most four rounds; then `Locked` with the holder as
// the file now stands.
std::expected<Lock, Refused> acquire(const std::filesystem::path& path, quarn_atomic::AtomicFs& fs);
std::expected<Lock, Refused> acquire(const std::filesystem::path& path);

}  // namespace vault::lock
