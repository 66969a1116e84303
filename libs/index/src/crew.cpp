#include "crew.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

namespace vt::index::detail {

void run_crew(std::size_t threads, const std::function<void(std::size_t)>& ready,
              const std::function<void(std::size_t, std::size_t)>& work, const Spawn& spawn) {
  threads = std::max<std::size_t>(threads, 1);
  // The crew's size once every thread that could be started was; the
  // started threads wait for it, as their share of the work depends on it.
  constexpr std::size_t kUnknown = 0, kCalledOff = SIZE_MAX;
  std::atomic<std::size_t> crew{kUnknown};
  std::vector<std::jthread> pool;
  const auto open = [&](std::size_t n) {
    crew.store(n, std::memory_order_release);
    crew.notify_all();
  };
  try {
    pool.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t) {
      std::function<void()> body = [&crew, &work, t] {
        crew.wait(kUnknown, std::memory_order_acquire);
        const std::size_t n = crew.load(std::memory_order_acquire);
        if (n != kCalledOff) work(t, n);
      };
      pool.push_back(spawn ? spawn(std::move(body)) : std::jthread(std::move(body)));
    }
  } catch (const std::system_error&) {
    // Fewer threads: those that started share the work.
  } catch (const std::bad_alloc&) {
  }
  const std::size_t n = pool.size() + 1;
  try {
    ready(n);
  } catch (...) {
    open(kCalledOff);
    throw;
  }
  open(n);
  work(0, n);
}

}  // namespace vt::index::detail
