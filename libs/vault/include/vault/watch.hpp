// The record of the program's own writes: for each path the vault wrote (and
// every folder above it up to the root), what the file system reported right
// after the write. A file watcher reads it to tell this program's changes
// from other programs'. Bounded at 4096 paths: when full it starts over.
//
// Shared by reference counting; every member function may be called from
// any thread (one mutex, held only for the map update or lookup).
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace vault::watch {

struct FileTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  bool operator==(const FileTime&) const = default;
};

struct Stamp {
  std::uint64_t len = 0;
  std::optional<FileTime> modified;
  bool operator==(const Stamp&) const = default;
};

struct PathHash {
  std::size_t operator()(const std::filesystem::path& p) const noexcept { return std::filesystem::hash_value(p); }
};

class SelfWrites {
 public:
  static constexpr std::size_t kCapacity = 4096;

  // Stamps one path (links followed); a path that cannot be examined is not
  // recorded. Paths compare component by component.
  void record(const std::filesystem::path& path);

  std::optional<Stamp> stamp_of(const std::filesystem::path& path) const;
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::filesystem::path, Stamp, PathHash> stamps_;
};

}  // namespace vault::watch
