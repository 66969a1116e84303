/*
 * Checks that the parallel loop calls its function exactly once per index, including for no items
 * and for more threads than items, and that an exception reaches the caller.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "vault/spread.hpp"

namespace {

using engine::vault::spread::for_each;

TEST(Spread, EveryIndexOnceWhateverTheThreads) {
  for (std::size_t threads : {0u, 1u, 3u, 16u}) {
    for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 1000u}) {
      std::vector<std::atomic<int>> calls(n);
      for_each(n, threads, [&](std::size_t i) { calls[i].fetch_add(1); });
      for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(calls[i].load(), 1) << n << " " << threads << " " << i;
    }
  }
}

TEST(Spread, AFailingCallIsThrownHereAfterTheOthersStopped) {
  for (std::size_t threads : {1u, 4u}) {
    std::atomic<int> running{0};
    EXPECT_THROW(for_each(500, threads,
                          [&](std::size_t i) {
                            // The throwing call skips its decrement, so the counter ends at
                            // exactly 1; any call still in progress would raise it further.
                            running.fetch_add(1);
                            if (i == 100) throw std::runtime_error("boom");
                            running.fetch_sub(1);
                          }),
                 std::runtime_error);
    EXPECT_EQ(running.load(), 1);  // no call was still going on
  }
}

}  // namespace
