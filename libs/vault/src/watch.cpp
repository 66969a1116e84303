/*
 * Remembers the size and modification time that recorded paths had, in a map shared under one
 * mutex.
 */
#include "vault/watch.hpp"

#include <sys/stat.h>

namespace vault::watch {

void SelfWrites::record(const std::filesystem::path& path) {
  struct stat st;
  // A path that cannot be examined keeps any older stamp.
  if (::stat(path.c_str(), &st) != 0) return;
  Stamp stamp{static_cast<std::uint64_t>(st.st_size),
              FileTime{static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::uint32_t>(st.st_mtim.tv_nsec)}};
  std::lock_guard guard(mutex_);
  // A full map is emptied as a whole; forgotten paths then yield nullopt from `stamp_of`.
  if (stamps_.size() >= kCapacity) stamps_.clear();
  stamps_.insert_or_assign(path, stamp);
}

std::optional<Stamp> SelfWrites::stamp_of(const std::filesystem::path& path) const {
  std::lock_guard guard(mutex_);
  auto it = stamps_.find(path);
  if (it == stamps_.end()) return std::nullopt;
  return it->second;
}

std::size_t SelfWrites::size() const {
  std::lock_guard guard(mutex_);
  return stamps_.size();
}

}  // namespace vault::watch
