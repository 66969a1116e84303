#include "atomic/batch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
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
// instead held open across their renames and then handed to closing threads,
// which free them while the next files are renamed (freeing files goes
// faster on several threads). Holding is only a saving: a file that cannot
// be held is renamed over all the same.
class OldFiles {
 public:
  OldFiles() = default;
  OldFiles(const OldFiles&) = delete;
  OldFiles& operator=(const OldFiles&) = delete;
  ~OldFiles() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    work_.notify_all();
    closers_.clear();  // joined once every handed file is closed
  }

  // Opens the file about to be replaced: -1 when it cannot be held.
  int hold(const std::filesystem::path& path) {
    {
      std::unique_lock lock(mutex_);
      room_.wait(lock, [this] { return open_ < kMaxOpen; });
      ++open_;
    }
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) closed();
    return fd;
  }

  // Hands a held file, replaced by now, to the closing threads; a closing
  // thread is started while none is free, up to `kThreads`.
  void let_go(int fd) {
    if (fd < 0) return;
    bool start = false;
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(fd);
      start = idle_ == 0 && closers_.size() < kThreads;
    }
    if (start) {
      try {
        closers_.emplace_back([this] { close_queued(); });
      } catch (const std::system_error&) {
        // No thread to spare: with none running, the files are closed here.
      }
    }
    if (closers_.empty()) {
      std::unique_lock lock(mutex_);
      close_all_queued(lock);
      return;
    }
    work_.notify_one();
  }

 private:
  void closed() {
    {
      std::lock_guard lock(mutex_);
      --open_;
    }
    room_.notify_one();
  }

  // A closing thread: closes what is queued until the owner is done.
  void close_queued() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      work_.wait(lock, [this] { return done_ || !queue_.empty(); });
      --idle_;
      if (queue_.empty()) return;  // done, and every file closed
      close_all_queued(lock);
    }
  }

  // Closes the queued files, taking the lock between them.
  void close_all_queued(std::unique_lock<std::mutex>& lock) {
    while (!queue_.empty()) {
      const int fd = queue_.front();
      queue_.pop_front();
      lock.unlock();
      ::close(fd);
      closed();
      lock.lock();
    }
  }

  // Well below any limit on open files.
  static constexpr std::size_t kMaxOpen = 256;
  static constexpr std::size_t kThreads = 16;
  std::mutex mutex_;
  std::condition_variable work_;  // a file to close, or done
  std::condition_variable room_;  // fewer than `kMaxOpen` held
  std::deque<int> queue_;
  std::size_t open_ = 0;  // held and not yet closed
  std::size_t idle_ = 0;  // closing threads waiting for work
  bool done_ = false;
  std::vector<std::jthread> closers_;  // started and joined by the owner only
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
    const int held = staged[i].existed ? old.hold(staged[i].target) : -1;
    auto r = fs.rename(staged[i].temp, staged[i].target);
    old.let_go(held);
    if (!r) {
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
