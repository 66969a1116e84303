/*
 * Calls `each` for every index below `n`, on threads that draw slices from a shared counter, and
 * rethrows the first exception once they have joined.
 */
#include "vault/spread.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace engine::vault::spread {

void for_each(std::size_t n, std::size_t threads, const std::function<void(std::size_t)>& each) {
  constexpr std::size_t kSlice = 8;
  // No more threads than slices, rounded up: 20 items give 27 / 8 = 3, and up to 8 items run on
  // the caller alone.
  threads = std::min(threads, (n + kSlice - 1) / kSlice);
  if (threads <= 1) {
    for (std::size_t i = 0; i < n; ++i) each(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr first;
  std::mutex lock;
  auto work = [&] {
    try {
      for (std::size_t start = next.fetch_add(kSlice); start < n && !failed.load(std::memory_order_relaxed);
           start = next.fetch_add(kSlice)) {
        for (std::size_t i = start; i < std::min(n, start + kSlice); ++i) each(i);
      }
    } catch (...) {
      const std::lock_guard hold(lock);
      if (!first) first = std::current_exception();
      // The other threads see this before their next slice; the slices they are in run on.
      failed.store(true, std::memory_order_relaxed);
    }
  };
  {
    std::vector<std::jthread> pool;
    pool.reserve(threads - 1);
    try {
      for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    } catch (const std::system_error&) {
      // Fewer threads: the slices are shared among those that started.
    }
    // The caller works too, so the slices are done even if no thread started.
    work();
  }  // joined here
  if (first) std::rethrow_exception(first);
}

}  // namespace engine::vault::spread
