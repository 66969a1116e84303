// A crew of threads that work through steps together, meeting between them.
#pragma once

#include <cstddef>
#include <functional>
#include <thread>

namespace vt::index::detail {

// Starts one thread running `body`, or throws std::system_error when the
// system refuses one.
using Spawn = std::function<std::jthread(std::function<void()>)>;

// Runs `work(t, n)` for every t in [0, n) at once, each on a thread of its
// own (t = 0 on this one), where n is `threads` (at least 1) or fewer when
// the system refuses to start more: the calls must share their work out by
// n, never by `threads`. `ready(n)` runs on this thread before any `work`
// begins; what the calls share and size by n (the barrier they meet at,
// one part per thread) is set up there. Returns once every call returned.
void run_crew(std::size_t threads, const std::function<void(std::size_t)>& ready,
              const std::function<void(std::size_t, std::size_t)>& work, const Spawn& spawn = {});

}  // namespace vt::index::detail
