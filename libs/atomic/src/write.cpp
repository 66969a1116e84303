#include "atomic/write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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
std::expected<void, Error> write_starting_writeback(File& file, std::string_view bytes) {
  std::size_t done = 0;
  while (bytes.size() - done > kWritebackPiece) {
    if (auto w = file.write_all(bytes.substr(done, kWritebackPiece)); !w) return w;
    (void)::sync_file_range(file.fd(), static_cast<off_t>(done), kWritebackPiece, SYNC_FILE_RANGE_WRITE);
    done += kWritebackPiece;
  }
  return file.write_all(bytes.substr(done));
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

std::expected<Staged, Error> stage(AtomicFs& fs, const std::filesystem::path& path, std::string_view bytes) {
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
  if (auto w = write_starting_writeback(out.file, bytes); !w) {
    return fail(write_error(path, out.folder, w.error(), out.existed));
  }
  if (out.existed) {
    // Set-user-id and set-group-id never carry over to new content.
    const mode_t mode = st.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO | S_ISVTX);
    if (auto p = fs.set_permissions(out.file, mode); !p) return fail(permissions_error(path, p.error()));
  }
  return out;
}

std::expected<void, Error> atomic_write_custom(AtomicFs& fs, std::uint64_t initial_delay_ms, std::uint32_t retries,
                                               const std::filesystem::path& path, std::string_view bytes) {
  auto staged = stage(fs, path, bytes);
  if (!staged) return std::unexpected(staged.error());
  const std::filesystem::path& temp_path = staged->temp;
  const std::filesystem::path& target = staged->target;
  const bool existed = staged->existed;
  if (auto s = fs.sync(staged->file); !s) {
    staged->file.close();
    (void)fs.remove(temp_path);
    return std::unexpected(write_error(path, staged->folder, s.error(), existed));
  }
  staged->file.close();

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
  (void)fs.sync_dir(staged->folder);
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
