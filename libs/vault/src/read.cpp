#include "vault/read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "atomic/fs.hpp"

namespace vault {

namespace {

// Grows `out` while reading until end of file or until `cap` bytes arrived.
std::expected<void, int> read_to_end(int fd, std::string& out, std::size_t cap) {
  std::size_t used = 0;
  for (;;) {
    if (used == out.size()) {
      if (out.size() >= cap) break;
      std::size_t grown = out.size() < 4096 ? 4096 : out.size() * 2;
      if (grown > cap) grown = cap;
      out.resize(grown);
    }
    ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  out.resize(used);
  return {};
}

}  // namespace

std::expected<std::string, Error> read_file(const std::filesystem::path& path) {
  // Non-blocking, so that opening a pipe without a writer returns at once; it
  // changes nothing for the regular files that are then read.
  quarn_atomic::File file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (!file.is_open()) {
    const int open_errno = errno;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(io("stat", path, errno));
    return std::unexpected(io("read", path, open_errno));
  }
  struct stat st;
  if (::fstat(file.fd(), &st) != 0) return std::unexpected(io("stat", path, errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(io("read", path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > kReadLimit) return std::unexpected(Error::too_large(path, size, kReadLimit));

  // One byte more than the size seen, so that a file that does not change is
  // read by one full read and one read at its end.
  std::string out;
  out.resize_and_overwrite(static_cast<std::size_t>(size) + 1, [](char*, std::size_t n) { return n; });
  if (auto r = read_to_end(file.fd(), out, kReadLimit + 1); !r) return std::unexpected(io("read", path, r.error()));
  if (out.size() > kReadLimit) return std::unexpected(Error::too_large(path, kReadLimit + 1, kReadLimit));
  return out;
}

}  // namespace vault
