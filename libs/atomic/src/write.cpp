#include "atomic/write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "atomic/messages.hpp"
#include "text/utf8.hpp"

namespace quarn_atomic {

std::atomic<std::uint64_t> temp_name_counter{0};

namespace {

constexpr int kLinkBudget = 40;
constexpr int kTempAttempts = 8;
constexpr std::size_t kTempNameChars = 64;
constexpr std::size_t kNameMax = 255;
constexpr std::uint64_t kMaxRetryDelayMs = 200;
constexpr std::size_t kWritebackPiece = std::size_t{1} << 20;

std::expected<std::string, Error> read_link(const std::filesystem::path& path) {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return std::unexpected(Error::last_os());
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    if (buf.size() >= (1u << 20)) return std::unexpected(Error::os(ENAMETOOLONG));
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

std::expected<std::filesystem::path, Error> resolve_links(const std::filesystem::path& path) {
  std::filesystem::path current = path;
  int budget = kLinkBudget;
  for (;;) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    auto link = read_link(current);
    if (!link) return std::unexpected(link.error().with_text(fmt::format("cannot save {}: {}", display(path), link.error().text)));
    std::filesystem::path target(*link);
    if (target.is_absolute() || !current.has_parent_path()) {
      current = std::move(target);
    } else {
      current = current.parent_path() / target;
    }
    if (--budget == 0) {
      return std::unexpected(Error{ErrorKind::InvalidInput, 0,
                                   fmt::format("cannot save {}: too many levels of symbolic links", display(path))});
    }
  }
}

std::expected<SplitPath, Error> split(const std::filesystem::path& target, const std::filesystem::path& caller_path) {
  std::filesystem::path name = target.filename();
  if (name.empty() || name == "." || name == "..") {
    return std::unexpected(Error{ErrorKind::InvalidInput, 0, fmt::format("{}: not a file path", display(caller_path))});
  }
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  return SplitPath{std::move(folder), text::decode_lossy(name.native())};
}

std::string temp_name(std::string_view file_name) {
  const std::uint64_t n = temp_name_counter.fetch_add(1, std::memory_order_relaxed);
  const std::string suffix = fmt::format(".{}-{}.quarn_tmp", static_cast<long>(::getpid()), n);
  const std::size_t byte_room = kNameMax - 1 - suffix.size();
  // Cut at a character boundary after at most 64 characters.
  std::size_t chars = 0, end = 0;
  while (end < file_name.size() && chars < kTempNameChars) {
    std::size_t next = end + 1;
    while (next < file_name.size() && (static_cast<unsigned char>(file_name[next]) & 0xC0) == 0x80) ++next;
    if (next > byte_room) break;
    end = next;
    ++chars;
  }
  std::string out;
  out.reserve(1 + end + suffix.size());
  out += '.';
  out.append(file_name.substr(0, end));
  out += suffix;
  return out;
}

std::expected<void, Error> check_writable(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(Error::last_os());
  ::close(fd);
  return {};
}

bool is_transient_lock(const Error& error) { return error.kind == ErrorKind::PermissionDenied; }

namespace {

// Large content goes to the temporary file a piece at a time, and the disk
// is asked to start writing each piece as soon as it is in, so that the sync
// that follows waits for the last piece rather than for the whole file. The
// request is only a hint: the sync still decides, whatever the file system.
void start_writeback(const File& file, std::uint64_t at, std::size_t length) {
  (void)::sync_file_range(file.fd(), static_cast<off_t>(at), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

// `bytes` written at the file's position, `at` bytes from its start.
std::expected<void, Error> write_starting_writeback(File& file, std::string_view bytes, std::uint64_t at = 0) {
  std::size_t done = 0;
  while (bytes.size() - done > kWritebackPiece) {
    if (auto w = file.write_all(bytes.substr(done, kWritebackPiece)); !w) return w;
    start_writeback(file, at + done, kWritebackPiece);
    done += kWritebackPiece;
  }
  return file.write_all(bytes.substr(done));
}

// Up to `length` bytes of the descriptor at `offset`; 0 at its end.
std::expected<std::size_t, Error> read_at(int fd, char* into, std::size_t length, off_t offset) {
  for (;;) {
    const ssize_t n = ::pread(fd, into, length, offset);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(Error::last_os());
  }
}

// The source's bytes copied to the start of the (new, empty) file, a piece
// at a time, each piece's writeback started as it is in. The system copies
// them while it can; where it cannot (a file system without the copy, or a
// failure, which does not say which side failed), the rest goes through a
// buffer here, so that a failure to read is told from one to write. Returns
// how many bytes were copied; a failure to read is also put in
// `read_failure`.
std::expected<std::uint64_t, Error> copy_starting_writeback(File& file, const CopySource& source,
                                                            std::optional<Error>& read_failure) {
  std::uint64_t done = 0;
  off_t in = 0;
  std::string buffer;  // once the system's copy has failed
  while (done < source.size) {
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(source.size - done, kWritebackPiece));
    std::size_t n = 0;
    if (buffer.empty()) {
      const ssize_t copied = ::copy_file_range(source.fd, &in, file.fd(), nullptr, piece, 0);
      if (copied < 0 && errno == EINTR) continue;
      if (copied >= 0) n = static_cast<std::size_t>(copied);
      if (copied < 0) buffer.resize(kWritebackPiece);
    }
    if (!buffer.empty()) {
      auto got = read_at(source.fd, buffer.data(), piece, in);
      if (!got) {
        read_failure = got.error();
        return std::unexpected(got.error());
      }
      n = *got;
      if (auto w = file.write_all(std::string_view(buffer).substr(0, n)); !w) return std::unexpected(w.error());
      in += static_cast<off_t>(n);
    }
    if (n == 0) break;  // the source ended sooner
    start_writeback(file, done, n);
    done += n;
  }
  return done;
}

// Creates a fresh temporary file beside the target, trying new names while
// the chosen one is taken.
std::expected<void, Error> create_temp(AtomicFs& fs, const SplitPath& parts, const std::filesystem::path& path,
                                       bool existed, std::filesystem::path& temp_path, File& temp) {
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    temp_path = parts.folder / temp_name(parts.name);
    auto made = fs.create_new(temp_path);
    if (made) {
      temp = std::move(*made);
      return {};
    }
    if (made.error().kind != ErrorKind::AlreadyExists) {
      return std::unexpected(write_error(path, parts.folder, made.error(), existed));
    }
  }
  return std::unexpected(Error{ErrorKind::AlreadyExists, EEXIST,
                               fmt::format("{}: could not create a temporary file", display(parts.folder))});
}

}  // namespace

std::optional<std::uint32_t> temp_owner(std::string_view name) {
  constexpr std::string_view kSuffix = ".quarn_tmp";
  if (name.size() < 2 || name.front() != '.' || !name.ends_with(kSuffix)) return std::nullopt;
  name.remove_suffix(kSuffix.size());
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot < 2) return std::nullopt;
  const std::string_view tail = name.substr(dot + 1);
  const auto dash = tail.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == tail.size()) return std::nullopt;
  std::uint64_t pid = 0;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (i == dash) continue;
    if (tail[i] < '0' || tail[i] > '9') return std::nullopt;
    if (i < dash && (pid = pid * 10 + static_cast<std::uint64_t>(tail[i] - '0')) > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(pid);
}

namespace {

// The first half of a replacement (see `stage`), the content written by
// `fill`, whose failure is reported as a failure to write.
template <class Fill>
std::expected<Staged, Error> stage_filled(AtomicFs& fs, const std::filesystem::path& path, Fill&& fill) {
  auto target = resolve_links(path);
  if (!target) return std::unexpected(target.error());
  auto parts = split(*target, path);
  if (!parts) return std::unexpected(parts.error());
  Staged out;
  out.target = std::move(*target);
  out.folder = parts->folder;

  struct stat st;
  out.existed = ::stat(out.target.c_str(), &st) == 0;
  if (out.existed && S_ISREG(st.st_mode)) {
    if (auto w = check_writable(out.target); !w) return std::unexpected(read_only_error(path, w.error()));
  }
  if (auto made = create_temp(fs, *parts, path, out.existed, out.temp, out.file); !made) {
    return std::unexpected(made.error());
  }
  auto fail = [&](Error e) -> std::expected<Staged, Error> {
    out.file.close();
    (void)fs.remove(out.temp);
    return std::unexpected(std::move(e));
  };
  if (auto w = fill(out.file); !w) return fail(write_error(path, out.folder, w.error(), out.existed));
  if (out.existed) {
    // Set-user-id and set-group-id never carry over to new content.
    const mode_t mode = st.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO | S_ISVTX);
    if (auto p = fs.set_permissions(out.file, mode); !p) return fail(permissions_error(path, p.error()));
  }
  return out;
}

// The second half: the staged file synced and renamed over its target, then
// the folder synced.
std::expected<void, Error> publish(AtomicFs& fs, std::uint64_t initial_delay_ms, std::uint32_t retries,
                                   const std::filesystem::path& path, Staged& staged) {
  const std::filesystem::path& temp_path = staged.temp;
  const std::filesystem::path& target = staged.target;
  const bool existed = staged.existed;
  if (auto s = fs.sync(staged.file); !s) {
    staged.file.close();
    (void)fs.remove(temp_path);
    return std::unexpected(write_error(path, staged.folder, s.error(), existed));
  }
  staged.file.close();

  auto renamed = fs.rename(temp_path, target);
  if (!renamed) {
    std::uint64_t delay = std::min(initial_delay_ms, kMaxRetryDelayMs);
    while (!renamed && is_transient_lock(renamed.error()) && retries > 0) {
      --retries;
      if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      delay = std::min(delay * 2, kMaxRetryDelayMs);
      renamed = fs.rename(temp_path, target);
    }
    if (!renamed) {
      (void)fs.remove(temp_path);
      return std::unexpected(rename_error(path, renamed.error(), existed));
    }
  }
  (void)fs.sync_dir(staged.folder);
  return {};
}

}  // namespace

std::expected<Staged, Error> stage(AtomicFs& fs, const std::filesystem::path& path, std::string_view bytes) {
  return stage_filled(fs, path, [&](File& file) { return write_starting_writeback(file, bytes); });
}

std::expected<void, Error> atomic_write_custom(AtomicFs& fs, std::uint64_t initial_delay_ms, std::uint32_t retries,
                                               const std::filesystem::path& path, std::string_view bytes) {
  auto staged = stage(fs, path, bytes);
  if (!staged) return std::unexpected(staged.error());
  return publish(fs, initial_delay_ms, retries, path, *staged);
}

std::expected<void, CopyFailure> atomic_write_copy(AtomicFs& fs, std::uint64_t initial_delay_ms, std::uint32_t retries,
                                                   const std::filesystem::path& path, const CopySource& source,
                                                   std::string_view tail) {
  std::optional<Error> read_failure;
  auto staged = stage_filled(fs, path, [&](File& file) -> std::expected<void, Error> {
    auto copied = copy_starting_writeback(file, source, read_failure);
    if (!copied) return std::unexpected(copied.error());
    return write_starting_writeback(file, tail, *copied);
  });
  if (!staged) {
    if (read_failure) return std::unexpected(CopyFailure{std::move(*read_failure), true});
    return std::unexpected(CopyFailure{std::move(staged.error())});
  }
  if (auto p = publish(fs, initial_delay_ms, retries, path, *staged); !p) return std::unexpected(CopyFailure{p.error()});
  return {};
}

std::expected<void, Error> atomic_create(AtomicFs& fs, const std::filesystem::path& path, std::string_view bytes) {
  auto parts = split(path, path);
  if (!parts) return std::unexpected(parts.error());
  std::filesystem::path temp_path;
  File temp;
  if (auto made = create_temp(fs, *parts, path, false, temp_path, temp); !made) return std::unexpected(made.error());
  auto fail = [&](Error e) -> std::expected<void, Error> {
    temp.close();
    (void)fs.remove(temp_path);
    return std::unexpected(std::move(e));
  };
  if (auto w = write_starting_writeback(temp, bytes); !w) {
    return fail(write_error(path, parts->folder, w.error(), false));
  }
  if (auto s = fs.sync(temp); !s) return fail(write_error(path, parts->folder, s.error(), false));
  temp.close();
  auto linked = fs.hard_link(temp_path, path);
  (void)fs.remove(temp_path);
  if (!linked) return std::unexpected(linked.error());
  (void)fs.sync_dir(parts->folder);
  return {};
}

}  // namespace quarn_atomic
