// `git::Git`: the git runner bound to one vault root, and every operation
// the vault offers on its repository.
//
// Promises:
// - Every operation checks the repository (`require_repo`: the vault root is
//   the top of a work tree) and every path and revision it is given before
//   the first changing `git` call, so a refused call changes nothing.
// - Paths never reach git as options (`--` and `--literal-pathspecs`), never
//   leave the vault (links included), never name `.git`, and for changes
//   never name `.obsidian`/`.vellumtide` or a folder.
// - The repository is changed only through git, except the `.gitignore` that
//   `init` creates when none exists. `restore` never deletes an untracked
//   file itself: it hands it to the caller's `discard` (the vault's trash).
// - Each `git` call is bounded by the runner's deadline (30 s unless set).
// Not thread-safe; one call at a time per runner.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "git/error.hpp"
#include "git/model.hpp"
#include "git/process.hpp"

namespace git {

inline constexpr std::size_t kMaxPaths = 20000;
inline constexpr std::size_t kMaxPathBytes = 4096;
inline constexpr std::size_t kMaxMessageBytes = 4096;

// The `.gitignore` that `init` writes when none exists.
inline constexpr std::string_view kGitignore = ".vellumtide/\n.obsidian/workspace*\n";

class Git {
 public:
  explicit Git(std::filesystem::path root, std::chrono::milliseconds deadline = process::kDeadline)
      : root_(std::move(root)), deadline_(deadline) {}

  const std::filesystem::path& root() const { return root_; }

  // Checks.
  std::expected<void, Error> require_repo() const;
  std::expected<bool, Error> has_head() const;
  std::expected<bool, Error> is_tracked(std::string_view path) const;
  std::expected<void, Error> path(std::string_view path, bool for_change) const;

  // Readers.
  std::expected<model::Status, Error> status() const;
  std::expected<model::Diff, Error> diff(std::string_view path, bool staged) const;
  std::expected<std::vector<model::Commit>, Error> log(std::uint64_t limit,
                                                       std::optional<std::string_view> path) const;
  std::expected<std::string, Error> show(std::string_view rev, std::string_view path) const;

  // Changes.
  std::expected<void, Error> init() const;
  // `git <prefix...> <paths...>` in one call; nothing runs for no paths.
  std::expected<void, Error> mutate_paths(std::span<const std::string> prefix,
                                          std::span<const std::string> paths) const;
  // The staging sequence: repository, count, every path checked, one `add`.
  std::expected<void, Error> stage(std::span<const std::string> paths) const;
  std::expected<void, Error> unstage(std::span<const std::string> paths) const;
  // Discards unstaged changes path by path in the given order, stopping at
  // the first failure: a tracked path is restored from the index; an
  // untracked file that git does not ignore is passed to `discard` (which
  // moves it out of the way) instead of being deleted; an ignored or absent
  // untracked path is left alone.
  using Discard = std::function<std::expected<void, Error>(const std::string& path)>;
  std::expected<void, Error> restore(std::span<const std::string> paths, const Discard& discard) const;
  std::expected<void, Error> restore_version(std::string_view rev, std::string_view path) const;
  // The new commit's abbreviated id.
  std::expected<std::string, Error> commit(std::string_view message) const;

 private:
  std::expected<process::Output, Error> run(std::vector<std::string> args, bool reading,
                                            std::size_t limit = process::kOutputLimit,
                                            std::optional<std::string> input = std::nullopt) const;
  std::expected<void, Error> check_paths(std::span<const std::string> paths) const;

  std::filesystem::path root_;
  std::chrono::milliseconds deadline_;
};

}  // namespace git
