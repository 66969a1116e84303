// Several files replaced together, with the shortest window a file system
// allows: every new content is written to its temporary sibling first, all
// of them are flushed to disk at once, and only then is each renamed over its
// target; each folder is synced once at the end. Each file on its own is
// replaced atomically, as by `atomic_write_custom` (links at the end of a
// path are followed, the old mode is kept).
//
// A failure before the first rename removes every temporary file and
// replaces nothing; the failure reported is that of the first item that
// fails. A large batch is staged on a few threads at once, so the file
// system's `create_new`, `set_permissions` and `remove` must allow calls
// from several threads. A failed rename stops the batch: the files renamed
// before it stay replaced, and `done` says how many they are.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "atomic/error.hpp"
#include "atomic/fs.hpp"

namespace quarn_atomic {

struct BatchItem {
  std::filesystem::path path;
  std::string_view bytes;  // viewed, not owned: must outlive the call
};

struct BatchFailure {
  std::size_t done = 0;    // items replaced, in order, before the failure
  std::size_t failed = 0;  // the item that failed
  Error error;
};

std::expected<void, BatchFailure> atomic_write_all(AtomicFs& fs, const std::vector<BatchItem>& items);
// The same, calling `replaced(k)` on this thread as soon as the first k
// items are replaced for good (a later failure leaves them replaced), so
// that a caller can act on them while the rest are still being renamed.
std::expected<void, BatchFailure> atomic_write_all(AtomicFs& fs, const std::vector<BatchItem>& items,
                                                   const std::function<void(std::size_t)>& replaced);

}  // namespace quarn_atomic
