#include "vault/listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

#include "atomic/fs.hpp"
#include "text/utf8.hpp"

namespace vault {

namespace {

struct Pending {
  std::string relative;  // lossy form, used for entry paths
  std::string raw;       // the bytes on disk, relative to the root
  std::size_t depth;
};

std::optional<std::uint64_t> millis(std::int64_t seconds, std::uint32_t nanoseconds) {
  if (seconds < 0) return std::nullopt;
  const auto s = static_cast<std::uint64_t>(seconds);
  if (s > (UINT64_MAX - 999) / 1000) return std::nullopt;
  return s * 1000 + nanoseconds / 1000000;
}

bool skipped_name(const char* name, bool include_hidden) {
  if (name[0] != '.') return false;
  if (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')) return true;
  if (!include_hidden) return true;
  return std::strcmp(name, ".git") == 0 || std::strcmp(name, ".vellumtide") == 0;
}

void append_name(std::string& out, std::string_view name) {
  if (text::is_utf8(name)) {
    out.append(name);
  } else {
    out += text::decode_lossy(name);
  }
}

}  // namespace

std::expected<Listing, Error> list_entries(const std::filesystem::path& folder, bool include_hidden) {
  Listing listing;
  quarn_atomic::File root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.is_open()) return std::unexpected(io("list", folder, errno));

  std::deque<Pending> queue;
  queue.push_back(Pending{{}, {}, 0});
  bool at_root = true;
  while (!queue.empty()) {
    Pending current = std::move(queue.front());
    queue.pop_front();

    int fd = at_root ? ::dup(root.fd())
                     : ::openat(root.fd(), current.raw.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (dir == nullptr) {
      const int err = errno;
      if (fd >= 0) ::close(fd);
      if (at_root) return std::unexpected(io("list", folder, err));
      listing.problems.push_back(io("list", folder / current.raw, err));
      continue;
    }
    if (at_root) ::rewinddir(dir);
    const int dfd = ::dirfd(dir);

    for (;;) {
      errno = 0;
      dirent* de = ::readdir(dir);
      if (de == nullptr) {
        if (errno != 0) {
          if (at_root) {
            const int err = errno;
            ::closedir(dir);
            return std::unexpected(io("list", folder, err));
          }
          listing.problems.push_back(io("list", folder / current.raw, errno));
        }
        break;
      }
      const char* name = de->d_name;
      if (skipped_name(name, include_hidden)) continue;

      unsigned char type = de->d_type;
      struct statx sx;
      bool have_stat = false;
      if (type == DT_UNKNOWN) {
        if (::statx(dfd, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &sx) != 0) {
          std::string raw = current.raw.empty() ? std::string(name) : current.raw + '/' + name;
          listing.problems.push_back(io("stat", folder / raw, errno));
          continue;
        }
        have_stat = true;
        type = S_ISDIR(sx.stx_mode) ? DT_DIR : S_ISLNK(sx.stx_mode) ? DT_LNK : DT_REG;
      }
      if (type == DT_LNK) continue;

      VaultEntry entry;
      const std::size_t name_len = std::strlen(name);
      entry.path.reserve(current.relative.size() + 1 + name_len);
      if (!current.relative.empty()) {
        entry.path = current.relative;
        entry.path += '/';
      }
      append_name(entry.path, std::string_view(name, name_len));

      if (type == DT_DIR) {
        entry.is_dir = true;
        if (current.depth < kListDepthLimit) {
          std::string raw = current.raw.empty() ? std::string(name, name_len) : current.raw + '/' + name;
          queue.push_back(Pending{entry.path, std::move(raw), current.depth + 1});
        }
      } else {
        if (!have_stat) {
          have_stat = ::statx(dfd, name, AT_SYMLINK_NOFOLLOW, STATX_SIZE | STATX_MTIME | STATX_BTIME, &sx) == 0;
        }
        if (have_stat) {
          entry.size = sx.stx_size;
          if (sx.stx_mask & STATX_MTIME) entry.modified = millis(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
          if (sx.stx_mask & STATX_BTIME) entry.created = millis(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
        }
      }
      listing.entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    at_root = false;
  }

  std::stable_sort(listing.entries.begin(), listing.entries.end(),
                   [](const VaultEntry& a, const VaultEntry& b) { return a.path < b.path; });
  return listing;
}

}  // namespace vault
