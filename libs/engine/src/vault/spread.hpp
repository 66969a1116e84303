// Spreading independent calls over a few threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "index/arena.hpp"

namespace engine::vault::spread {

// Calls `each(i)` once for every i in [0, n), on at most `threads` threads
// (this one among them), which take the indexes in small slices; the calls
// must not depend on one another. With one thread, or when no other thread
// can be started, the calls run here in order. An exception thrown by a call
// stops the calls not yet begun and is thrown here once every thread ended.
void for_each(std::size_t n, std::size_t threads, const std::function<void(std::size_t)>& each);

using ::vt::index::reserve_arena;

// Ends a pool of threads that work a window ahead of a counter: on leaving
// the scope it raises `stop`, moves the counter past every window (waiters
// wake only on a changed value) and joins the threads.
struct WindowStopper {
  std::atomic<bool>& stop;
  std::atomic<std::size_t>& counter;
  std::vector<std::jthread>& pool;
  ~WindowStopper() {
    stop.store(true, std::memory_order_release);
    counter.store(SIZE_MAX / 2, std::memory_order_release);
    counter.notify_all();
    for (auto& t : pool) t.join();
  }
};

}  // namespace engine::vault::spread
