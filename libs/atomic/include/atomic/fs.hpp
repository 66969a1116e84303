// The file-system operations the atomic writer needs, as an interface so that
// a test can put failures where the real system would rarely give them.
// `RealFs` is the POSIX implementation; it has no state and every call on it
// may come from any thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "atomic/error.hpp"

namespace quarn_atomic {

// An open file descriptor, closed when the handle goes away.
class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  File(File&& other) noexcept : fd_(other.release()) {}
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { close(); }

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  int release();
  void close();

  // Writes every byte, repeating interrupted and partial writes; a write that
  // takes no bytes is `WriteZero` "failed to write whole buffer".
  std::expected<void, Error> write_all(std::string_view bytes);

 private:
  int fd_ = -1;
};

// Writes every byte of `bytes` to the descriptor, retrying interrupted and
// short writes; a write that accepts no byte is `WriteZero`.
std::expected<void, Error> write_all(int fd, std::string_view bytes);

// Reads the descriptor to its end but keeps at most `cap` bytes, so a result
// of exactly `cap` bytes may have more behind it: callers that refuse an
// oversized source ask for one byte over their limit. `size_hint` is the size
// the caller saw (fstat): a short read that completes it ends the reading, so
// an unchanged regular file costs one read. Interrupted reads are retried; a
// failed read, or memory that cannot be had (ENOMEM), is the error.
std::expected<std::string, Error> read_to_end(int fd, std::size_t cap, std::size_t size_hint = 0);

class AtomicFs {
 public:
  virtual ~AtomicFs() = default;
  // Fails with `AlreadyExists` when anything is at the path.
  virtual std::expected<File, Error> create_new(const std::filesystem::path& path) = 0;
  virtual std::expected<void, Error> sync(File& file) = 0;
  // Replaces the target.
  virtual std::expected<void, Error> rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual std::expected<void, Error> hard_link(const std::filesystem::path& existing, const std::filesystem::path& link) = 0;
  virtual std::expected<void, Error> remove(const std::filesystem::path& path) = 0;
  virtual std::expected<void, Error> sync_dir(const std::filesystem::path& folder) = 0;
  virtual std::expected<void, Error> set_permissions(File& file, mode_t mode) = 0;
};

class RealFs final : public AtomicFs {
 public:
  // Write-only, exclusive, bits 0600 before the umask.
  std::expected<File, Error> create_new(const std::filesystem::path& path) override;
  std::expected<void, Error> sync(File& file) override;
  std::expected<void, Error> rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  std::expected<void, Error> hard_link(const std::filesystem::path& existing, const std::filesystem::path& link) override;
  std::expected<void, Error> remove(const std::filesystem::path& path) override;
  std::expected<void, Error> sync_dir(const std::filesystem::path& folder) override;
  std::expected<void, Error> set_permissions(File& file, mode_t mode) override;
};

}  // namespace quarn_atomic
