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
#include "text/utf8.hpp"

// The listing runs in four steps, each spread over a few short-lived threads
// when there is enough work: reading the folders one level at a time,
// examining the files (one statx each, most of the cost), sorting each
// folder's children by name, and last, on the calling thread, merging the
// sorted folders into one list in path order without comparing whole paths.
// Problems come out in the order a breadth-first walk meets them.

namespace vault {

namespace {

struct Node {
  VaultEntry entry;
  std::string raw_name;       // the name on disk when it is not valid UTF-8
  std::uint32_t name_at = 0;  // where the name starts in `entry.path`
  std::int32_t folder = -1;   // the folder entered for this entry, if any
  bool enter = false;
  bool examined = false;
  std::string_view name() const { return std::string_view(entry.path).substr(name_at); }
  std::string_view disk_name() const { return raw_name.empty() ? name() : std::string_view(raw_name); }
};

struct Folder {
  std::string raw;       // the path on disk relative to the listed folder
  std::string relative;  // the same as shown in entries
  std::size_t depth = 0;
  std::vector<Node> nodes;
  std::vector<Error> problems;
  int fatal = 0;  // for the listed folder itself: why it cannot be read
  // Its entries and the subtrees of the folders entered below it, in order:
  // node index * 2, plus 1 for a subtree.
  std::vector<std::uint32_t> order;
};

constexpr std::size_t kStatChunk = 512;
constexpr unsigned kMaxWorkers = 8;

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

constexpr unsigned kStatMask = STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME;

void apply_stat(VaultEntry& entry, const struct statx& sx) {
  entry.size = sx.stx_size;
  if (sx.stx_mask & STATX_MTIME) entry.modified = millis(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
  if (sx.stx_mask & STATX_BTIME) entry.created = millis(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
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

// Runs fn(0) .. fn(jobs - 1), on up to eight threads when `parallel`.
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

void read_folder(int root_fd, const std::filesystem::path& listed, Folder& folder, bool at_root, bool include_hidden) {
  int fd = at_root ? ::dup(root_fd) : ::openat(root_fd, folder.raw.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    if (at_root) {
      folder.fatal = err;
    } else {
      folder.problems.push_back(io("list", listed / folder.raw, err));
    }
    return;
  }
  if (at_root) ::rewinddir(dir);
  const int dfd = ::dirfd(dir);
  for (;;) {
    errno = 0;
    dirent* de = ::readdir(dir);
    if (de == nullptr) {
      if (errno != 0) {
        if (at_root) {
          folder.fatal = errno;
        } else {
          folder.problems.push_back(io("list", listed / folder.raw, errno));
        }
      }
      break;
    }
    const char* name = de->d_name;
    if (skipped_name(name, include_hidden)) continue;
    const std::string_view raw_name(name, std::strlen(name));

    Node node;
    unsigned char type = de->d_type;
    if (type == DT_UNKNOWN) {
      struct statx sx;
      if (::statx(dfd, name, AT_SYMLINK_NOFOLLOW, kStatMask, &sx) != 0) {
        folder.problems.push_back(io("stat", listed / folder.raw / name, errno));
        continue;
      }
      type = S_ISDIR(sx.stx_mode) ? DT_DIR : S_ISLNK(sx.stx_mode) ? DT_LNK : DT_REG;
      if (type == DT_REG) {
        apply_stat(node.entry, sx);
        node.examined = true;
      }
    }
    if (type == DT_LNK) continue;

    const bool valid = text::is_utf8(raw_name);
    if (!valid) node.raw_name = raw_name;
    node.entry.path.reserve(folder.relative.size() + 1 + raw_name.size());
    if (!at_root) {
      node.entry.path = folder.relative;
      node.entry.path += '/';
    }
    node.name_at = static_cast<std::uint32_t>(node.entry.path.size());
    if (valid) {
      node.entry.path.append(raw_name);
    } else {
      node.entry.path += text::decode_lossy(raw_name);
    }
    if (type == DT_DIR) {
      node.entry.is_dir = true;
      node.examined = true;
      node.enter = folder.depth < kListDepthLimit;
    }
    folder.nodes.push_back(std::move(node));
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
  std::size_t total = 0, pending_files = 0;
  for (std::size_t begin = 0, end = 1; begin < end; begin = end, end = folders.size()) {
    parallel_for(end - begin, end - begin >= 64, [&](std::size_t j) {
      read_folder(root.fd(), listed, folders[begin + j], begin + j == 0, include_hidden);
    });
    if (folders[0].fatal != 0) return std::unexpected(io("list", listed, folders[0].fatal));
    for (std::size_t f = begin; f < end; ++f) {
      Folder& parent = folders[f];
      for (auto& p : parent.problems) listing.problems.push_back(std::move(p));
      parent.problems.clear();
      total += parent.nodes.size();
      for (Node& node : parent.nodes) {
        if (!node.examined) ++pending_files;
        if (!node.enter) continue;
        node.folder = static_cast<std::int32_t>(folders.size());
        Folder sub;
        sub.raw = parent.raw.empty() ? std::string(node.disk_name()) : parent.raw + '/' + std::string(node.disk_name());
        sub.relative = node.entry.path;
        sub.depth = parent.depth + 1;
        folders.push_back(std::move(sub));
      }
    }
  }

  // Examining the files, in chunks that stay within one folder.
  struct Chunk {
    std::size_t folder, first, end;
  };
  std::vector<Chunk> chunks;
  for (std::size_t f = 0; f < folders.size(); ++f) {
    const std::size_t n = folders[f].nodes.size();
    for (std::size_t i = 0; i < n; i += kStatChunk) chunks.push_back(Chunk{f, i, std::min(i + kStatChunk, n)});
  }
  parallel_for(chunks.size(), pending_files >= 4096, [&](std::size_t c) {
    const Chunk& chunk = chunks[c];
    Folder& parent = folders[chunk.folder];
    bool any = false;
    for (std::size_t i = chunk.first; i < chunk.end && !any; ++i) any = !parent.nodes[i].examined;
    if (!any) return;
    quarn_atomic::File dir(chunk.folder == 0 ? ::dup(root.fd())
                                             : ::openat(root.fd(), parent.raw.c_str(),
                                                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.is_open()) return;  // gone meanwhile: its files keep size 0 and no times
    std::string name;
    for (std::size_t i = chunk.first; i < chunk.end; ++i) {
      Node& node = parent.nodes[i];
      if (node.examined) continue;
      name = node.disk_name();
      struct statx sx;
      if (::statx(dir.fd(), name.c_str(), AT_SYMLINK_NOFOLLOW, kStatMask, &sx) == 0) apply_stat(node.entry, sx);
    }
  });

  // Sorting each folder's entries and subtrees by name.
  std::atomic<bool> clash{false};
  parallel_for(folders.size(), total >= 16384, [&](std::size_t f) {
    Folder& folder = folders[f];
    auto& order = folder.order;
    order.reserve(folder.nodes.size() * 2);
    for (std::size_t i = 0; i < folder.nodes.size(); ++i) {
      order.push_back(static_cast<std::uint32_t>(i * 2));
      if (folder.nodes[i].folder >= 0) order.push_back(static_cast<std::uint32_t>(i * 2 + 1));
    }
    auto key_less = [&](std::uint32_t a, std::uint32_t b) {
      return compare_keys(folder.nodes[a / 2].name(), a & 1, folder.nodes[b / 2].name(), b & 1) < 0;
    };
    std::stable_sort(order.begin(), order.end(), key_less);
    for (std::size_t k = 1; k < order.size(); ++k) {
      if (!key_less(order[k - 1], order[k])) clash.store(true, std::memory_order_relaxed);
    }
  });

  listing.entries.reserve(total);
  if (clash.load()) {
    // Two names shown alike (invalid UTF-8 made equal): their subtrees
    // interleave, so only a sort of whole paths gives the order.
    for (auto& folder : folders) {
      for (auto& node : folder.nodes) listing.entries.push_back(std::move(node.entry));
    }
    std::stable_sort(listing.entries.begin(), listing.entries.end(),
                     [](const VaultEntry& a, const VaultEntry& b) { return a.path < b.path; });
    return listing;
  }
  // Depth-first over the sorted folders: at most 65 levels.
  std::vector<std::pair<std::size_t, std::size_t>> stack{{0, 0}};
  while (!stack.empty()) {
    auto& [f, pos] = stack.back();
    Folder& folder = folders[f];
    if (pos == folder.order.size()) {
      stack.pop_back();
      continue;
    }
    const std::uint32_t item = folder.order[pos++];
    Node& node = folder.nodes[item / 2];
    if (item & 1) {
      stack.emplace_back(static_cast<std::size_t>(node.folder), 0);
    } else {
      listing.entries.push_back(std::move(node.entry));
    }
  }
  return listing;
}

}  // namespace vault
