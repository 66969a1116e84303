// The records the git readers produce: working-tree status, one path's diff
// and the commit history. Every list is capped; a cap sets `truncated`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace git::model {

inline constexpr std::size_t kMaxChanges = 20000;
inline constexpr std::size_t kMaxHunks = 20000;
inline constexpr std::size_t kMaxDiffLines = 20000;  // over all hunks of one diff
inline constexpr std::size_t kMaxCommits = 500;

enum class ChangeKind { None, Modified, Added, Deleted, Renamed, Copied, TypeChanged, Untracked, Conflicted };
// "None", "Modified", ... as written in results.
std::string_view name(ChangeKind kind);

struct Change {
  std::string path;
  std::optional<std::string> orig_path;
  ChangeKind index = ChangeKind::None;
  ChangeKind worktree = ChangeKind::None;
};

struct Status {
  std::optional<std::string> branch;
  std::optional<std::string> upstream;
  std::uint32_t ahead = 0;
  std::uint32_t behind = 0;
  std::vector<Change> changes;
  std::uint64_t skipped_non_utf8 = 0;
  bool truncated = false;
};

enum class LineKind { Context, Add, Del };
std::string_view name(LineKind kind);

struct DiffLine {
  LineKind kind = LineKind::Context;
  std::optional<std::uint32_t> old_no;
  std::optional<std::uint32_t> new_no;
  std::string text;
};

struct Hunk {
  std::string header;
  std::vector<DiffLine> lines;
};

struct Diff {
  std::vector<Hunk> hunks;
  bool binary = false;
  bool truncated = false;
};

struct Commit {
  std::string hash;
  std::string author;
  std::string date;
  std::string subject;
};

}  // namespace git::model
