// A listing of a folder tree: breadth-first, at most 64 levels entered,
// symbolic links neither listed nor followed, sorted by path bytes.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vault/error.hpp"

namespace vault {

struct VaultEntry {
  std::string path;  // relative to the listed folder, `/`-joined, invalid UTF-8 replaced
  bool is_dir = false;
  std::uint64_t size = 0;                 // 0 for folders and when unknown
  std::optional<std::uint64_t> modified;  // ms since the epoch; absent for folders and when unknown
  std::optional<std::uint64_t> created;   // birth time, where the file system reports one
};

struct Listing {
  std::vector<VaultEntry> entries;
  // Folders below the listed one that could not be read and entries whose
  // type could not be learnt, each skipped (`Io` "list" or "stat").
  std::vector<Error> problems;
  // Temporary files that interrupted atomic writes left (hidden names made
  // by the atomic writer, found whatever `include_hidden` says), relative to
  // the listed folder, as the bytes on disk. Folders not entered are not
  // looked into.
  std::vector<std::string> leftovers;
};

inline constexpr std::size_t kListDepthLimit = 64;

// Lists `folder`. With `include_hidden` false every name beginning with a dot
// is left out; with it true only `.git` and `.vellumtide` are. Fails only
// when `folder` itself cannot be read (`Io` "list").
std::expected<Listing, Error> list_entries(const std::filesystem::path& folder, bool include_hidden);

}  // namespace vault
