// Room taken ahead in a thread's malloc arena, for threads that build much
// that they keep.
#pragma once

#include <cstddef>

namespace vt::index {

// On a thread about to allocate some `bytes` it keeps (at most 60 MiB
// count, nearly all of the first 64 MiB region an arena grows in): a
// thread's allocations grow its malloc arena a page or two at a time, each
// growth a system call that holds the process's memory map lock against the
// other threads' page faults. Taking that much in large blocks at once and
// handing them back grows the arena's reach in a few steps, which it keeps.
void reserve_arena(std::size_t bytes);

}  // namespace vt::index
