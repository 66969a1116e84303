#include "vault/read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "atomic/fs.hpp"

namespace vault {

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

  auto out = quarn_atomic::read_to_end(file.fd(), kReadLimit + 1, static_cast<std::size_t>(size));
  if (!out) return std::unexpected(io("read", path, std::move(out.error())));
  if (out->size() > kReadLimit) return std::unexpected(Error::too_large(path, kReadLimit + 1, kReadLimit));
  return std::move(*out);
}

}  // namespace vault
