// Work spread over the session's workers: `for_each(n, workers, work)` runs
// `work(i)` once for every i below `n`, on up to `workers` threads (the
// calling one among them), in chunks of 16, and returns when all are done.
// Small jobs run on the calling thread alone. `work` must be safe to call
// from several threads at once for different i.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace engine::calendar::parallel {

template <typename Work>
void for_each(std::size_t n, std::size_t workers, const Work& work) {
  constexpr std::size_t kChunk = 16;
  const std::size_t threads = std::min(workers, (n + kChunk - 1) / kChunk);
  if (threads <= 1) {
    for (std::size_t i = 0; i < n; ++i) work(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  auto run = [&] {
    for (;;) {
      const std::size_t first = next.fetch_add(kChunk, std::memory_order_relaxed);
      if (first >= n) return;
      for (std::size_t i = first; i < std::min(n, first + kChunk); ++i) work(i);
    }
  };
  std::vector<std::jthread> pool;
  pool.reserve(threads - 1);
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(run);
  run();
}

}  // namespace engine::calendar::parallel
