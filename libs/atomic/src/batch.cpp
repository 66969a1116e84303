#include "atomic/batch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "atomic/messages.hpp"
#include "atomic/write.hpp"

namespace quarn_atomic {

namespace {

constexpr std::size_t kStagedInParallelFrom = 64;
constexpr std::size_t kStagingThreads = 4;

// Flushes everything written to the file systems holding these folders, one
// call per file system: far cheaper than a flush per file.
std::expected<void, Error> flush_file_systems(const std::vector<Staged>& staged) {
  std::set<dev_t> done;
  std::set<std::filesystem::path> looked;
  for (const auto& s : staged) {
    if (!looked.insert(s.folder).second) continue;
    struct stat st;
    if (::stat(s.folder.c_str(), &st) != 0) return std::unexpected(Error::last_os());
    if (!done.insert(st.st_dev).second) continue;
    File dir(::open(s.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.is_open()) return std::unexpected(Error::last_os());
    if (::syncfs(dir.fd()) != 0) return std::unexpected(Error::last_os());
  }
  return {};
}

// A replaced file's old content is freed when its last reference goes. Done
// inside each rename, that is a wait on the disk per file; the old files are
// instead held open across their renames and let go a group at a time on
// other threads, while the next group is renamed. Holding is only a saving:
// a file that cannot be held is renamed over all the same.
class OldFiles {
 public:
  OldFiles() = default;
  OldFiles(const OldFiles&) = delete;
  OldFiles& operator=(const OldFiles&) = delete;
  ~OldFiles() {
    let_go();
    finish();
  }

  void hold(const std::filesystem::path& path) {
    if (held_.size() == kMaxHeld) let_go();
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd >= 0) held_.push_back(fd);
  }

 private:
  // Waits until the group being let go is closed.
  void finish() {
    closers_.clear();  // joined here
    closing_.clear();
  }

  // Starts closing the held files once the previous group is closed.
  void let_go() {
    finish();
    closing_.swap(held_);
    if (closing_.empty()) return;
    const std::size_t threads = std::clamp<std::size_t>(closing_.size() / kPerThread, 1, kThreads);
    auto close_share = [this, threads](std::size_t t) {
      for (std::size_t i = t; i < closing_.size(); i += threads) ::close(closing_[i]);
    };
    std::size_t started = 0;
    try {
      for (; started < threads; ++started) closers_.emplace_back(close_share, started);
    } catch (const std::system_error&) {
      // No thread to spare: the shares not taken are closed here.
    }
    for (std::size_t t = started; t < threads; ++t) close_share(t);
  }

  // Two groups at most are open at once: well below any limit on open files.
  static constexpr std::size_t kMaxHeld = 128;
  static constexpr std::size_t kThreads = 4;
  static constexpr std::size_t kPerThread = 16;
  std::vector<int> held_;
  std::vector<int> closing_;  // being closed by `closers_`
  std::vector<std::jthread> closers_;
};

// Every item staged beside its target, its temporary file closed (a batch
// may hold more files than a process may open). A large batch is staged on
// a few threads; the failure reported is always that of the first item that
// fails, and every temporary file is removed then.
std::expected<std::vector<Staged>, BatchFailure> stage_all(AtomicFs& fs, const std::vector<BatchItem>& items) {
  const std::size_t n = items.size();
  std::vector<std::optional<std::expected<Staged, Error>>> results(n);
  // No item after the first failure found so far is begun.
  std::atomic<std::size_t> first_failure{n};
  std::atomic<std::size_t> next{0};
  std::exception_ptr thrown;
  std::mutex lock;
  auto work = [&] {
    try {
      for (std::size_t i = next.fetch_add(1); i < n; i = next.fetch_add(1)) {
        if (i > first_failure.load(std::memory_order_relaxed)) return;
        auto s = stage(fs, items[i].path, items[i].bytes);
        if (s) {
          s->file.close();
        } else {
          for (std::size_t f = first_failure.load(); i < f && !first_failure.compare_exchange_weak(f, i);) {
          }
        }
        results[i] = std::move(s);
      }
    } catch (...) {
      // Stops the others; thrown on the calling thread below.
      next.store(n);
      const std::lock_guard hold(lock);
      if (!thrown) thrown = std::current_exception();
    }
  };
  {
    const std::size_t threads = n < kStagedInParallelFrom ? 1 : kStagingThreads;
    std::vector<std::jthread> pool;
    try {
      for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    } catch (const std::system_error&) {
      // Fewer threads: the items are shared among those that started.
    }
    work();
  }  // joined here
  const std::size_t failed = first_failure.load();
  if (failed < n || thrown) {
    for (auto& r : results) {
      if (r && *r) (void)fs.remove((*r)->temp);
    }
    if (thrown) std::rethrow_exception(thrown);
    return std::unexpected(BatchFailure{0, failed, std::move(results[failed]->error())});
  }
  std::vector<Staged> staged;
  staged.reserve(n);
  for (auto& r : results) staged.push_back(std::move(**r));
  return staged;
}

}  // namespace

std::expected<void, BatchFailure> atomic_write_all(AtomicFs& fs, const std::vector<BatchItem>& items) {
  return atomic_write_all(fs, items, {});
}

std::expected<void, BatchFailure> atomic_write_all(AtomicFs& fs, const std::vector<BatchItem>& items,
                                                   const std::function<void(std::size_t)>& replaced) {
  if (items.empty()) return {};
  auto staged_all = stage_all(fs, items);
  if (!staged_all) return std::unexpected(std::move(staged_all.error()));
  std::vector<Staged>& staged = *staged_all;
  auto discard = [&] {
    for (const auto& s : staged) (void)fs.remove(s.temp);
  };
  if (auto f = flush_file_systems(staged); !f) {
    discard();
    return std::unexpected(BatchFailure{0, 0, write_error(items.front().path, staged.front().folder, f.error(),
                                                          staged.front().existed)});
  }
  OldFiles old;
  for (std::size_t i = 0; i < staged.size(); ++i) {
    if (staged[i].existed) old.hold(staged[i].target);
    if (auto r = fs.rename(staged[i].temp, staged[i].target); !r) {
      for (std::size_t j = i; j < staged.size(); ++j) (void)fs.remove(staged[j].temp);
      return std::unexpected(BatchFailure{i, i, rename_error(items[i].path, r.error(), staged[i].existed)});
    }
    if (replaced) replaced(i + 1);
  }
  std::set<std::filesystem::path> folders;
  for (const auto& s : staged) {
    if (folders.insert(s.folder).second) (void)fs.sync_dir(s.folder);
  }
  return {};
}

}  // namespace quarn_atomic
