/*
 * Wraps the POSIX calls of an atomic save, so that a failed call comes back as an `Error` built
 * from errno. `File` owns at most one descriptor, the two free functions loop over short
 * transfers, and `RealFs` maps each step to a system call. The order of the steps (create, write,
 * sync, rename) is left to the caller.
 */
#include "atomic/fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace quarn_atomic {

File& File::operator=(File&& other) noexcept {
  // Without this test a self-move would close the descriptor it is meant to keep.
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

int File::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void File::close() {
  if (fd_ >= 0) {
    // The descriptor is gone after close even when it reports EINTR.
    ::close(fd_);
    fd_ = -1;
  }
}

std::expected<void, Error> File::write_all(std::string_view bytes) { return quarn_atomic::write_all(fd_, bytes); }

std::expected<void, Error> write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      // An interrupted write that returns -1 took no bytes, so `p` and `left` still hold for the
      // retry.
      if (errno == EINTR) continue;
      return std::unexpected(Error::last_os());
    }
    if (n == 0) return std::unexpected(Error{ErrorKind::WriteZero, 0, "failed to write whole buffer"});
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<std::string, Error> read_to_end(int fd, std::size_t cap, std::size_t size_hint) {
  std::string out;
  std::size_t used = 0;
  try {
    // One byte more than the size seen, so that growth shows as a full read.
    const std::size_t first = size_hint < cap ? size_hint + 1 : cap;
    out.resize_and_overwrite(first, [](char*, std::size_t n) { return n; });
    for (;;) {
      // The buffer is full, so grow it unless the cap is reached. With no hint and a cap of 10000
      // the sizes go 1, 4096, 8192, 10000; a cap of 0 ends here with an empty result.
      if (used == out.size()) {
        if (out.size() >= cap) break;
        std::size_t grown = out.size() < 4096 ? 4096 : out.size() * 2;
        if (grown > cap) grown = cap;
        out.resize_and_overwrite(grown, [](char*, std::size_t n) { return n; });
      }
      const std::size_t asked = out.size() - used;
      ssize_t n = ::read(fd, out.data() + used, asked);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(Error::last_os());
      }
      if (n == 0) break;
      used += static_cast<std::size_t>(n);
      // For a hint of 100 under a larger cap, 101 bytes are asked for; getting 100 ends the loop
      // without another read to see the end. A file that grew fills all 101 and reading goes on.
      if (size_hint != 0 && used == size_hint && static_cast<std::size_t>(n) < asked) break;
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::os(ENOMEM));
  }
  // Drops the part of the buffer that no read filled.
  out.resize(used);
  return out;
}

namespace {

std::expected<void, Error> check(int rc) {
  if (rc != 0) return std::unexpected(Error::last_os());
  return {};
}

int fsync_retrying(int fd) {
  int rc;
  do rc = ::fsync(fd);
  while (rc != 0 && errno == EINTR);
  return rc;
}

}  // namespace

std::expected<File, Error> RealFs::create_new(const std::filesystem::path& path) {
  // O_EXCL makes the open fail with EEXIST even on a dangling symbolic link, so a temporary name
  // never writes through to another file.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(Error::last_os());
  return File(fd);
}

std::expected<void, Error> RealFs::sync(File& file) { return check(fsync_retrying(file.fd())); }

std::expected<void, Error> RealFs::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  return check(::rename(from.c_str(), to.c_str()));
}

std::expected<void, Error> RealFs::hard_link(const std::filesystem::path& existing, const std::filesystem::path& link) {
  return check(::link(existing.c_str(), link.c_str()));
}

std::expected<void, Error> RealFs::remove(const std::filesystem::path& path) { return check(::unlink(path.c_str())); }

std::expected<void, Error> RealFs::sync_dir(const std::filesystem::path& folder) {
  File dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.is_open()) return std::unexpected(Error::last_os());
  return check(fsync_retrying(dir.fd()));
}

std::expected<void, Error> RealFs::set_permissions(File& file, mode_t mode) {
  int rc;
  do rc = ::fchmod(file.fd(), mode);
  while (rc != 0 && errno == EINTR);
  return check(rc);
}

}  // namespace quarn_atomic
