// Spreading independent calls over a few threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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

// Calls `produce(worker, i)` for every i in [0, n) on `threads` threads
// (`start(worker)` first on each), at most `window` places ahead of
// `consume(i)`, which runs on this thread for each i in order once its
// `produce` returned; `consume` returning false stops the rest. `produce`
// must not throw; what it makes waits where the caller keeps it, e.g. in
// slot i % window (the item a window earlier has been consumed).
template <class Start, class Produce, class Consume>
void in_order(std::size_t n, std::size_t threads, std::size_t window, Start&& start, Produce&& produce,
              Consume&& consume) {
  // Threads held by the window are woken a quarter window at a time: each
  // wake-up costs this thread a system call and the others a context switch.
  const std::size_t stride = std::max<std::size_t>(window / 4, 1);
  std::unique_ptr<std::atomic<std::uint8_t>[]> ready(new std::atomic<std::uint8_t>[n]);
  for (std::size_t i = 0; i < n; ++i) ready[i].store(0, std::memory_order_relaxed);
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> consumed{0};
  std::atomic<bool> stop{false};
  auto work = [&](std::size_t worker) {
    start(worker);
    for (;;) {
      if (stop.load(std::memory_order_acquire)) return;
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= n) return;
      for (std::size_t m = consumed.load(std::memory_order_acquire); i >= m + window;
           m = consumed.load(std::memory_order_acquire)) {
        if (stop.load(std::memory_order_acquire)) return;
        consumed.wait(m, std::memory_order_acquire);
      }
      if (stop.load(std::memory_order_acquire)) return;
      produce(worker, i);
      ready[i].store(1, std::memory_order_release);
      ready[i].notify_one();
    }
  };
  std::vector<std::jthread> pool;
  pool.reserve(threads);
  // On leaving, the threads stop: `consumed` moves past every window, as
  // waiters wake only on a changed value.
  struct Stopper {
    std::atomic<bool>& stop;
    std::atomic<std::size_t>& consumed;
    std::vector<std::jthread>& pool;
    ~Stopper() {
      stop.store(true, std::memory_order_release);
      consumed.store(SIZE_MAX / 2, std::memory_order_release);
      consumed.notify_all();
      for (auto& t : pool) t.join();
    }
  } stopper{stop, consumed, pool};
  for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(work, t);
  for (std::size_t i = 0; i < n; ++i) {
    if (ready[i].load(std::memory_order_acquire) == 0) {
      consumed.notify_all();  // the threads may be held by the window
      ready[i].wait(0, std::memory_order_acquire);
    }
    const bool go = consume(i);
    consumed.store(i + 1, std::memory_order_release);
    if ((i + 1) % stride == 0) consumed.notify_all();
    if (!go) return;
  }
}

}  // namespace engine::vault::spread
