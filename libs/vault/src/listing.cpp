#include "vault/listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <thread>

#include "atomic/fs.hpp"
#include "atomic/write.hpp"
#include "text/utf8.hpp"

// The listing runs in four steps: reading the folders one level at a time
// (names only, into one buffer per folder), sorting each folder's children by
// name, placing every entry at its final position by walking the sorted
// folders depth-first, and last building the entries and examining the files
// (one statx each, most of the cost) straight into their places. The sorting
// and the last step are spread over a few short-lived threads when there is
// enough work; whole paths are never compared. Problems come out in the
// order a breadth-first walk meets them.

namespace vault {

namespace {

struct Child {
  std::uint32_t name_at = 0, name_len = 0;  // the shown name in the folder's `names`
  std::int32_t raw = -1;                    // its bytes on disk in `raw_names`, when not UTF-8
  std::int32_t folder = -1;                 // the folder entered for it, if any
  bool is_dir = false;
  std::size_t position = 0;  // in the listing
};

struct Folder {
  std::string raw;       // the path on disk relative to the listed folder
  std::string relative;  // the same as shown in entries
  std::size_t depth = 0;
  std::string names;
  std::vector<std::string> raw_names;
  std::vector<Child> children;
  std::vector<Error> problems;
  std::vector<std::string> leftovers;
  int fatal = 0;  // for the listed folder itself: why it cannot be read
  // Its children and the subtrees of the folders entered below it, in order:
  // child index * 2, plus 1 for a subtree.
  std::vector<std::uint32_t> order;

  std::string_view name(const Child& c) const { return std::string_view(names).substr(c.name_at, c.name_len); }
  std::string_view disk_name(const Child& c) const {
    return c.raw < 0 ? name(c) : std::string_view(raw_names[static_cast<std::size_t>(c.raw)]);
  }
};

constexpr std::size_t kChunk = 512;
constexpr unsigned kMaxWorkers = 16;
constexpr unsigned kStatMask = STATX_SIZE | STATX_MTIME | STATX_BTIME;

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

// Compares `a` and `b`, each followed by a `/` when it stands for a subtree:
// the order of full paths that share everything before these names.
int compare_keys(std::string_view a, bool a_slash, std::string_view b, bool b_slash) {
  const std::size_t n = std::min(a.size(), b.size());
  if (int r = std::memcmp(a.data(), b.data(), n)) return r;
  auto at = [](std::string_view s, bool slash, std::size_t i) -> int {
    if (i < s.size()) return static_cast<unsigned char>(s[i]);
    return i == s.size() && slash ? '/' : -1;
  };
  for (std::size_t i = n;; ++i) {
    const int ca = at(a, a_slash, i), cb = at(b, b_slash, i);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca < 0) return 0;
  }
}

// Runs fn(0) .. fn(jobs - 1), on up to sixteen threads, at most one a core,
// when `parallel`.
template <typename Fn>
void parallel_for(std::size_t jobs, bool parallel, Fn fn) {
  unsigned workers = 1;
  if (parallel) {
    workers = std::max(1u, std::min(kMaxWorkers, std::thread::hardware_concurrency()));
    workers = static_cast<unsigned>(std::min<std::size_t>(workers, jobs));
  }
  std::atomic<std::size_t> next{0};
  auto run = [&] {
    for (std::size_t j; (j = next.fetch_add(1, std::memory_order_relaxed)) < jobs;) fn(j);
  };
  std::vector<std::thread> threads;
  threads.reserve(workers > 0 ? workers - 1 : 0);
  for (unsigned i = 1; i < workers; ++i) threads.emplace_back(run);
  run();
  for (auto& t : threads) t.join();
}

int open_folder(int root_fd, const Folder& folder, bool at_root) {
  return at_root ? ::dup(root_fd) : ::openat(root_fd, folder.raw.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void read_folder(int root_fd, const std::filesystem::path& listed, Folder& folder, bool at_root, bool include_hidden) {
  const int fd = open_folder(root_fd, folder, at_root);
  DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
  auto fail = [&](int err) {
    if (at_root) {
      folder.fatal = err;
    } else {
      folder.problems.push_back(io("list", listed / folder.raw, err));
    }
  };
  if (dir == nullptr) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    fail(err);
    return;
  }
  if (at_root) ::rewinddir(dir);
  const int dfd = ::dirfd(dir);
  for (;;) {
    errno = 0;
    dirent* de = ::readdir(dir);
    if (de == nullptr) {
      if (errno != 0) fail(errno);
      break;
    }
    const char* name = de->d_name;
    if (name[0] == '.' && quarn_atomic::temp_owner(name)) {
      folder.leftovers.push_back(folder.raw.empty() ? std::string(name) : folder.raw + '/' + name);
      continue;
    }
    if (skipped_name(name, include_hidden)) continue;
    const std::string_view raw_name(name, std::strlen(name));

    unsigned char type = de->d_type;
    if (type == DT_UNKNOWN) {
      struct statx sx;
      if (::statx(dfd, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE, &sx) != 0) {
        folder.problems.push_back(io("stat", listed / folder.raw / name, errno));
        continue;
      }
      type = S_ISDIR(sx.stx_mode) ? DT_DIR : S_ISLNK(sx.stx_mode) ? DT_LNK : DT_REG;
    }
    if (type == DT_LNK) continue;

    Child child;
    child.is_dir = type == DT_DIR;
    child.name_at = static_cast<std::uint32_t>(folder.names.size());
    if (text::is_utf8(raw_name)) {
      folder.names.append(raw_name);
    } else {
      folder.names += text::decode_lossy(raw_name);
      child.raw = static_cast<std::int32_t>(folder.raw_names.size());
      folder.raw_names.emplace_back(raw_name);
    }
    child.name_len = static_cast<std::uint32_t>(folder.names.size() - child.name_at);
    folder.children.push_back(child);
  }
  ::closedir(dir);
}

}  // namespace

std::expected<Listing, Error> list_entries(const std::filesystem::path& listed, bool include_hidden) {
  Listing listing;
  quarn_atomic::File root(::open(listed.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.is_open()) return std::unexpected(io("list", listed, errno));

  // A deque: folders are appended while earlier ones are referred to.
  std::deque<Folder> folders(1);
  std::size_t total = 0;
  for (std::size_t begin = 0, end = 1; begin < end; begin = end, end = folders.size()) {
    // Threads pay off once the tree has shown itself to be large.
    parallel_for(end - begin, end - begin >= 16 || (end - begin >= 2 && total >= 512), [&](std::size_t j) {
      read_folder(root.fd(), listed, folders[begin + j], begin + j == 0, include_hidden);
    });
    if (folders[0].fatal != 0) return std::unexpected(io("list", listed, folders[0].fatal));
    for (std::size_t f = begin; f < end; ++f) {
      Folder& parent = folders[f];
      for (auto& p : parent.problems) listing.problems.push_back(std::move(p));
      parent.problems.clear();
      for (auto& l : parent.leftovers) listing.leftovers.push_back(std::move(l));
      parent.leftovers.clear();
      total += parent.children.size();
      if (parent.depth >= kListDepthLimit) continue;
      for (Child& child : parent.children) {
        if (!child.is_dir) continue;
        child.folder = static_cast<std::int32_t>(folders.size());
        Folder sub;
        const std::string_view name = parent.name(child);
        sub.raw = parent.raw.empty() ? std::string(parent.disk_name(child))
                                     : parent.raw + '/' + std::string(parent.disk_name(child));
        sub.relative = parent.relative.empty() ? std::string(name) : parent.relative + '/' + std::string(name);
        sub.depth = parent.depth + 1;
        folders.push_back(std::move(sub));
      }
    }
  }
  const bool parallel = total >= 4096;

  // Each folder's children and subtrees by name.
  std::atomic<bool> clash{false};
  parallel_for(folders.size(), parallel, [&](std::size_t f) {
    Folder& folder = folders[f];
    auto& order = folder.order;
    order.reserve(folder.children.size() * 2);
    for (std::size_t i = 0; i < folder.children.size(); ++i) {
      order.push_back(static_cast<std::uint32_t>(i * 2));
      if (folder.children[i].folder >= 0) order.push_back(static_cast<std::uint32_t>(i * 2 + 1));
    }
    auto key_less = [&](std::uint32_t a, std::uint32_t b) {
      return compare_keys(folder.name(folder.children[a / 2]), a & 1, folder.name(folder.children[b / 2]), b & 1) < 0;
    };
    std::stable_sort(order.begin(), order.end(), key_less);
    for (std::size_t k = 1; k < order.size(); ++k) {
      if (!key_less(order[k - 1], order[k])) clash.store(true, std::memory_order_relaxed);
    }
  });

  // Final positions. Two names shown alike (invalid UTF-8 made equal) mix
  // their subtrees, so then only a sort of whole paths gives the order.
  std::size_t next = 0;
  if (clash.load()) {
    for (auto& folder : folders) {
      for (auto& child : folder.children) child.position = next++;
    }
  } else {
    std::vector<std::pair<std::size_t, std::size_t>> stack{{0, 0}};  // at most 65 levels
    while (!stack.empty()) {
      auto& [f, pos] = stack.back();
      Folder& folder = folders[f];
      if (pos == folder.order.size()) {
        stack.pop_back();
        continue;
      }
      const std::uint32_t item = folder.order[pos++];
      Child& child = folder.children[item / 2];
      if (item & 1) {
        stack.emplace_back(static_cast<std::size_t>(child.folder), 0);
      } else {
        child.position = next++;
      }
    }
  }

  // The entries, built in place, in chunks that stay within one folder.
  listing.entries.resize(total);
  struct Chunk {
    std::size_t folder, first, end;
  };
  std::vector<Chunk> chunks;
  for (std::size_t f = 0; f < folders.size(); ++f) {
    const std::size_t n = folders[f].children.size();
    for (std::size_t i = 0; i < n; i += kChunk) chunks.push_back(Chunk{f, i, std::min(i + kChunk, n)});
  }
  parallel_for(chunks.size(), parallel, [&](std::size_t c) {
    const Chunk& chunk = chunks[c];
    const Folder& folder = folders[chunk.folder];
    quarn_atomic::File dir;
    bool opened = false;
    std::string disk_name;
    for (std::size_t i = chunk.first; i < chunk.end; ++i) {
      const Child& child = folder.children[i];
      VaultEntry& entry = listing.entries[child.position];
      const std::string_view name = folder.name(child);
      entry.path.reserve(folder.relative.size() + 1 + name.size());
      if (!folder.relative.empty()) {
        entry.path = folder.relative;
        entry.path += '/';
      }
      entry.path.append(name);
      entry.is_dir = child.is_dir;
      if (child.is_dir) continue;
      if (!opened) {
        dir = quarn_atomic::File(open_folder(root.fd(), folder, chunk.folder == 0));
        opened = true;
      }
      // A file that cannot be examined (or a folder gone meanwhile) keeps
      // size 0 and no times.
      if (!dir.is_open()) continue;
      disk_name = folder.disk_name(child);
      struct statx sx;
      if (::statx(dir.fd(), disk_name.c_str(), AT_SYMLINK_NOFOLLOW, kStatMask, &sx) != 0) continue;
      entry.size = sx.stx_size;
      if (sx.stx_mask & STATX_MTIME) entry.modified = millis(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
      if (sx.stx_mask & STATX_BTIME) entry.created = millis(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
    }
  });

  if (clash.load()) {
    std::stable_sort(listing.entries.begin(), listing.entries.end(),
                     [](const VaultEntry& a, const VaultEntry& b) { return a.path < b.path; });
  }
  return listing;
}

}  // namespace vault
