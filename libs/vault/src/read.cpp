/*
 * Reads whole files or hands out open ones, refusing anything that is not a regular file within
 * the read limit. A path is opened first and checked afterwards through its descriptor, so that
 * the checks and the read concern the same file even if the name is replaced meanwhile.
 */
#include "vault/read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "atomic/fs.hpp"

namespace vault {

namespace {

// Non-blocking, so that opening a pipe without a writer returns at once; it
// changes nothing for the regular files that are then read.
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;

// The size of the open file, once it is known to be a regular file within
// the read limit.
std::expected<std::uint64_t, Error> checked_size(const quarn_atomic::File& file, const std::filesystem::path& path) {
  struct stat st;
  if (::fstat(file.fd(), &st) != 0) return std::unexpected(io("stat", path, errno));
  // A folder gets its own error code; pipes, devices and sockets share EINVAL.
  if (!S_ISREG(st.st_mode)) return std::unexpected(io("read", path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > kReadLimit) return std::unexpected(Error::too_large(path, size, kReadLimit));
  return size;
}

std::expected<std::string, Error> read_open(const quarn_atomic::File& file, const std::filesystem::path& path) {
  auto size = checked_size(file, path);
  if (!size) return std::unexpected(size.error());
  // The file may grow after the fstat, so the size is only a hint here. The one byte above the
  // limit tells a file that outgrew it from one that fits exactly.
  auto out = quarn_atomic::read_to_end(file.fd(), kReadLimit + 1, static_cast<std::size_t>(*size));
  if (!out) return std::unexpected(io("read", path, std::move(out.error())));
  if (out->size() > kReadLimit) return std::unexpected(Error::too_large(path, kReadLimit + 1, kReadLimit));
  return std::move(*out);
}

std::expected<quarn_atomic::File, Error> open_path(const std::filesystem::path& path) {
  quarn_atomic::File file(::open(path.c_str(), kOpenFlags));
  if (!file.is_open()) {
    // Kept before the stat below can overwrite errno.
    const int open_errno = errno;
    struct stat st;
    // This stat follows links while the open does not: a dangling link is reported as a failed
    // stat, a link to an existing file as a failed read with the code of the open.
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(io("stat", path, errno));
    return std::unexpected(io("read", path, open_errno));
  }
  return file;
}

}  // namespace

std::expected<std::string, Error> read_file(const std::filesystem::path& path) {
  auto file = open_path(path);
  if (!file) return std::unexpected(file.error());
  return read_open(*file, path);
}

std::expected<OpenFile, Error> open_file(const std::filesystem::path& path) {
  auto file = open_path(path);
  if (!file) return std::unexpected(file.error());
  auto size = checked_size(*file, path);
  if (!size) return std::unexpected(size.error());
  return OpenFile{std::move(*file), *size, path};
}

std::expected<std::string, Error> read_file_at(int dir, const std::string& name, const std::filesystem::path& shown) {
  const quarn_atomic::File file(::openat(dir, name.c_str(), kOpenFlags));
  if (!file.is_open()) {
    const int open_errno = errno;
    struct stat st;
    if (::fstatat(dir, name.c_str(), &st, 0) != 0) return std::unexpected(io("stat", shown, errno));
    return std::unexpected(io("read", shown, open_errno));
  }
  return read_open(file, shown);
}

}  // namespace vault
