#include "atomic/batch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "atomic/messages.hpp"
#include "atomic/write.hpp"

namespace quarn_atomic {

namespace {

// Flushes everything written to the file systems holding these folders, one
// call per file system: far cheaper than a flush per file.
std::expected<void, Error> flush_file_systems(const std::vector<Staged>& staged) {
  std::set<dev_t> done;
  for (const auto& s : staged) {
    struct stat st;
    if (::stat(s.folder.c_str(), &st) != 0) return std::unexpected(Error::last_os());
    if (!done.insert(st.st_dev).second) continue;
    File dir(::open(s.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.is_open()) return std::unexpected(Error::last_os());
    if (::syncfs(dir.fd()) != 0) return std::unexpected(Error::last_os());
  }
  return {};
}

}  // namespace

std::expected<void, BatchFailure> atomic_write_all(AtomicFs& fs, const std::vector<BatchItem>& items) {
  if (items.empty()) return {};
  std::vector<Staged> staged;
  staged.reserve(items.size());
  auto discard = [&] {
    for (const auto& s : staged) (void)fs.remove(s.temp);
  };
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto s = stage(fs, items[i].path, items[i].bytes);
    if (!s) {
      discard();
      return std::unexpected(BatchFailure{0, i, std::move(s.error())});
    }
    // Closed at once: a batch may hold more files than a process may open.
    s->file.close();
    staged.push_back(std::move(*s));
  }
  if (auto f = flush_file_systems(staged); !f) {
    discard();
    return std::unexpected(BatchFailure{0, 0, write_error(items.front().path, staged.front().folder, f.error(),
                                                          staged.front().existed)});
  }
  for (std::size_t i = 0; i < staged.size(); ++i) {
    if (auto r = fs.rename(staged[i].temp, staged[i].target); !r) {
      for (std::size_t j = i; j < staged.size(); ++j) (void)fs.remove(staged[j].temp);
      return std::unexpected(BatchFailure{i, i, rename_error(items[i].path, r.error(), staged[i].existed)});
    }
  }
  std::set<std::filesystem::path> folders;
  for (const auto& s : staged) {
    if (folders.insert(s.folder).second) (void)fs.sync_dir(s.folder);
  }
  return {};
}

}  // namespace quarn_atomic
