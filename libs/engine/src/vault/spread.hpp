// Spreading independent calls over a few threads.
#pragma once

#include <cstddef>
#include <functional>

#include "index/arena.hpp"

namespace engine::vault::spread {

// Calls `each(i)` once for every i in [0, n), on at most `threads` threads
// (this one among them), which take the indexes in small slices; the calls
// must not depend on one another. With one thread, or when no other thread
// can be started, the calls run here in order. An exception thrown by a call
// stops the calls not yet begun and is thrown here once every thread ended.
void for_each(std::size_t n, std::size_t threads, const std::function<void(std::size_t)>& each);

using ::vt::index::reserve_arena;

}  // namespace engine::vault::spread
