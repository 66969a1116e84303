// Work over neighbouring runs of a range, spread over a few threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace knowledge::detail {

// Calls `f(from, to)` for neighbouring runs covering [0, count), on up to
// `threads` threads (this one among them, and at most one per 4096 items);
// a run whose thread cannot be started is done on this one.
template <class F>
void in_runs(std::size_t count, std::size_t threads, F&& f) {
  threads = std::clamp<std::size_t>(std::min(threads, count / 4096 + 1), 1, 16);
  std::vector<std::jthread> pool;
  pool.reserve(threads - 1);
  for (std::size_t part = 1; part < threads; ++part) {
    const std::size_t from = count * part / threads;
    const std::size_t to = count * (part + 1) / threads;
    try {
      pool.emplace_back([&f, from, to] { f(from, to); });
    } catch (const std::system_error&) {
      f(from, to);
    }
  }
  f(0, count / threads);
}

}  // namespace knowledge::detail
