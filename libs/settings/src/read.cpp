// Bounded reads of the settings file and of legacy files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "atomic/fs.hpp"
#include "settings/migrate.hpp"
#include "settings/store.hpp"
#include "text/utf8.hpp"

namespace quarn_settings {

namespace {

using error::OsError;

// `not_found` is set for ENOENT alone; the store takes that as a file that does not exist yet,
// while other failures make it read-only.
struct Raw {
  bool not_found = false;
  OsError error;
};

// Reads a regular file of at most `limit` bytes. Opening does not block on a
// pipe or a device put in the file's place.
std::expected<std::string, Raw> read_bounded(const std::filesystem::path& path, std::size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    int err = errno;
    return std::unexpected(Raw{err == ENOENT, OsError::os(err)});
  }
  quarn_atomic::File file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(Raw{false, OsError::last_os()});
  if (S_ISDIR(st.st_mode)) return std::unexpected(Raw{false, OsError::os(EISDIR)});
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(Raw{false, OsError::os(EINVAL).with_text("it is not a regular file")});
  }
  auto too_large = [&] {
    return std::unexpected(Raw{false, OsError::os(EFBIG).with_text(fmt::format("the file holds more than {} bytes", limit))});
  };
  if (static_cast<std::uint64_t>(st.st_size) > limit) return too_large();
  // The file can grow after `fstat`, so one byte more than the limit is asked for: limit + 1 bytes
  // read means too large, exactly the limit is accepted.
  auto out = quarn_atomic::read_to_end(fd, limit + 1, static_cast<std::size_t>(st.st_size));
  if (!out) return std::unexpected(Raw{false, std::move(out.error())});
  if (out->size() > limit) return too_large();
  return std::move(*out);
}

}  // namespace

namespace store::detail {

// Text that is not UTF-8 is reported as a read failure, not as a missing or damaged file, so
// `open_with` turns read-only and leaves the file in place.
std::expected<std::string, ReadFailure> read_settings_text(const std::filesystem::path& path) {
  auto raw = read_bounded(path, kMaxFileBytes);
  if (!raw) return std::unexpected(ReadFailure{raw.error().not_found, raw.error().error});
  if (auto ok = text::validate_utf8(*raw); !ok) {
    return std::unexpected(ReadFailure{false, OsError::os(EILSEQ).with_text(ok.error().message())});
  }
  return std::move(*raw);
}

}  // namespace store::detail

namespace migrate::detail {

// Shares the size limit and file type checks with the settings file but leaves the encoding
// unchecked. The cause of a failure is dropped: a missing and an unreadable file both give
// nullopt.
std::optional<std::string> read_legacy_bytes(const std::filesystem::path& path) {
  auto raw = read_bounded(path, store::kMaxFileBytes);
  if (!raw) return std::nullopt;
  return std::move(*raw);
}

}  // namespace migrate::detail

}  // namespace quarn_settings
