/*
 * Works out where paths really lie and whether they fall under a root, and reports failed folder
 * creation and renames as errno values. within() and first_component_below() look at text alone,
 * so links and `..` have to be resolved beforehand, which real_location() does for the part of a
 * path that exists.
 */
#include "fsutil.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

namespace vault::detail {

std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) return std::nullopt;
  return std::filesystem::path(resolved.get());
}

std::filesystem::path real_location(const std::filesystem::path& path) {
  std::filesystem::path existing = path;
  std::vector<std::filesystem::path> tail;
  // With only `/v/a` existing, `/v/a/b/c` puts `c` then `b` in `tail`; appending them in reverse
  // restores the order.
  for (;;) {
    if (auto c = canonical_path(existing)) {
      std::filesystem::path out = std::move(*c);
      for (auto it = tail.rbegin(); it != tail.rend(); ++it) out /= *it;
      return out.lexically_normal();
    }
    if (!existing.has_relative_path()) return path.lexically_normal();
    tail.push_back(existing.filename());
    existing = existing.parent_path();
    // A bare relative name has an empty parent, which realpath rejects; `.` resolves it against
    // the current folder.
    if (existing.empty()) existing = ".";
  }
}

bool within(const std::filesystem::path& root, const std::filesystem::path& path) {
  const std::string& r = root.native();
  const std::string& p = path.native();
  if (r == "/") return !p.empty() && p[0] == '/';
  if (p.size() < r.size() || p.compare(0, r.size(), r) != 0) return false;
  // The prefix must end at a separator: `/v/ab` starts with `/v/a` but is not below it.
  return p.size() == r.size() || p[r.size()] == '/';
}

// The view points into `path`, which must outlive it.
std::string_view first_component_below(const std::filesystem::path& root, const std::filesystem::path& path) {
  std::string_view p = path.native();
  const std::size_t skip = root.native() == "/" ? 1 : root.native().size() + 1;
  if (p.size() <= skip) return {};
  p.remove_prefix(skip);
  return p.substr(0, p.find('/'));
}

int create_dirs(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return ec ? ec.value() : 0;
}

int rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int err = errno;
  // Only these errors mean the flag or call is unsupported; others are final.
  if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) return err;
  struct stat st;
  // lstat also finds a dangling link, which a plain rename would replace.
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Links are compared themselves, not their targets; hard links to one file match.
bool same_entry(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat sa, sb;
  return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace vault::detail
