// Spreading independent calls over a few threads.
#pragma once

#include <cstddef>
#include <functional>

namespace engine::vault::spread {

// Calls `each(i)` once for every i in [0, n), on at most `threads` threads
// (this one among them), which take the indexes in small slices; the calls
// must not depend on one another. With one thread, or when no other thread
// can be started, the calls run here in order. An exception thrown by a call
// stops the calls not yet begun and is thrown here once every thread ended.
void for_each(std::size_t n, std::size_t threads, const std::function<void(std::size_t)>& each);

// On a thread about to allocate some `bytes` it keeps (at most 32 MiB
// count): a thread's allocations grow its malloc arena a page or two at a
// time, each growth a system call that holds the process's memory map lock
// against the other threads' page faults. Taking that much in large blocks
// at once and handing them back grows the arena's reach in a few steps,
// which it keeps.
void reserve_arena(std::size_t bytes);

}  // namespace engine::vault::spread
