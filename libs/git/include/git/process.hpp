// `git::process::execute`: runs one `git` child in the vault folder and
// collects what it writes.
//
// Promises:
// - `git` starts from an argument vector (never a shell), found on PATH, in a
//   process group of its own, with every `GIT_*` variable of ours removed,
//   `GIT_TERMINAL_PROMPT=0`, `LC_ALL=C` and, for reading calls,
//   `GIT_OPTIONAL_LOCKS=0`. No descriptor of ours but its three pipes reaches
//   it; its signal mask is empty and SIGPIPE has its default action there.
// - At most `limit` bytes of standard output and 64 KiB of standard error are
//   kept; the rest is read and dropped so the child never blocks on a pipe.
// - When the call returns, by success, error or time-out, the child's whole
//   process group has been sent SIGKILL and the child has been reaped: no
//   hook, credential helper or signing program outlives the call.
// - Output is drained on two detached threads (a third writes the input);
//   they share nothing with the caller but one-message channels. A thread may
//   outlive a timed-out call only while something outside the group holds the
//   pipes open; it touches nothing of ours.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/error.hpp"

namespace git::process {

inline constexpr std::size_t kOutputLimit = 8388608;  // 8 MiB
inline constexpr std::size_t kDiffLimit = 2097152;    // 2 MiB
inline constexpr std::size_t kStderrLimit = 65536;    // 64 KiB
inline constexpr std::chrono::milliseconds kDeadline{30000};

// One finished child. (`stdout`/`stderr` are macros of the C library, hence
// `out`/`err`.)
struct Output {
  std::string out;
  std::string err;
  int status = 0;  // the wait status; 0 is a normal exit with code 0
  bool truncated = false;

  // The wait status says: ended normally with exit code 1.
  bool exited_with_one() const { return (status & ~0x80) == 0x100; }
};

struct Call {
  std::vector<std::string> args;  // after the fixed prefix
  bool reading = true;
  std::size_t limit = kOutputLimit;
  std::optional<std::string> input = std::nullopt;  // standard input; absent: the null device
};

std::expected<Output, Error> execute(const std::filesystem::path& root, const Call& call,
                                     std::chrono::milliseconds deadline = kDeadline);

// The output itself when the child exited 0, else `Failed` with its standard
// error decoded (U+FFFD for bad bytes), not trimmed.
std::expected<Output, Error> success(Output output);
// Standard output as text: `OutputTooLarge` when either stream overflowed,
// `InvalidOutput` when it is not UTF-8.
std::expected<std::string, Error> text(const Output& output);

}  // namespace git::process
