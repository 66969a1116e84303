// Atomic replacement of one file: a reader sees the complete old content or
// the complete new content, and a failure at any step leaves the old file as
// it was. The new bytes go to an exclusive temporary sibling, which is synced
// and renamed over the target; the folder is synced afterwards. A crash can
// leave a sibling ending in ".quarn_tmp", which nothing here removes.
//
// Every function may be called from several threads; the only shared state is
// the counter of temporary names.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "atomic/error.hpp"
#include "atomic/fs.hpp"

namespace quarn_atomic {

// Raised once for every temporary name made.
extern std::atomic<std::uint64_t> temp_name_counter;

// Replaces (or creates) the file at `path` with `bytes`. A chain of symbolic
// links at the end of the path is followed: the file at its end is replaced
// and the links stay. A failed final rename is retried only while it is
// refused for permission (a transient lock), `retries` times, sleeping from
// `initial_delay_ms` (at most 200 ms) and doubling.
std::expected<void, Error> atomic_write_custom(AtomicFs& fs, std::uint64_t initial_delay_ms, std::uint32_t retries,
                                               const std::filesystem::path& path, std::string_view bytes);

// The first bytes of a replacement's content, taken from a file open for
// reading: its bytes from the start, `size` of them at most (fewer when it
// ends sooner). It is read at explicit offsets; its position does not move.
struct CopySource {
  int fd = -1;
  std::uint64_t size = 0;
};

// A failed replacement whose content began with a source file. `reading`:
// the source could not be read, `error` is the system's failure as it was
// and nothing was replaced. Otherwise `error` is the failure of the
// replacement, as `atomic_write_custom` reports it.
struct CopyFailure {
  Error error;
  bool reading = false;
};

// `atomic_write_custom` of the source's bytes followed by `tail`. The bytes
// are copied from file to file by the system, never through this process's
// memory, and the disk starts on them while the copy goes on.
std::expected<void, CopyFailure> atomic_write_copy(AtomicFs& fs, std::uint64_t initial_delay_ms, std::uint32_t retries,
                                                   const std::filesystem::path& path, const CopySource& source,
                                                   std::string_view tail);

// Creates a new file holding `bytes`, never replacing anything: the content
// is written and synced under a temporary name, then published with a hard
// link, which fails with `AlreadyExists` when anything is at `path` by then.
std::expected<void, Error> atomic_create(AtomicFs& fs, const std::filesystem::path& path, std::string_view bytes);

// The path with the chain of symbolic links at its end followed (at most 39
// links); a path that does not exist is returned as it is.
std::expected<std::filesystem::path, Error> resolve_links(const std::filesystem::path& path);

struct SplitPath {
  std::filesystem::path folder;  // "." when the target has no folder
  std::string name;              // invalid UTF-8 replaced by U+FFFD
};
// The folder and file name of the resolved target; `caller_path` names the
// path in the message when the target has no file name.
std::expected<SplitPath, Error> split(const std::filesystem::path& target, const std::filesystem::path& caller_path);

// ".{name}.{pid}-{counter}.quarn_tmp" with the first 64 characters of the
// name, fewer when needed to keep the whole name within 255 bytes.
std::string temp_name(std::string_view file_name);

// The process id in a name made by `temp_name` (".{name}.{pid}-{n}.quarn_tmp",
// the name not empty), or nothing for any other name.
std::optional<std::uint32_t> temp_owner(std::string_view file_name);

// The first half of a replacement: the new content written (not yet synced)
// to a fresh temporary sibling of the target, links at the end of `path`
// followed, the old mode copied. A failure leaves no temporary file.
struct Staged {
  std::filesystem::path target;  // links followed
  std::filesystem::path folder;
  std::filesystem::path temp;
  bool existed = false;
  File file;  // the temporary file, still open
};
std::expected<Staged, Error> stage(AtomicFs& fs, const std::filesystem::path& path, std::string_view bytes);

// Succeeds when the file can be opened for writing; nothing is created or
// truncated, and a pipe without a reader does not block.
std::expected<void, Error> check_writable(const std::filesystem::path& path);

// Whether a failed rename is worth retrying.
bool is_transient_lock(const Error& error);

}  // namespace quarn_atomic
