/*
 * Tests how run_crew settles its size, sets up and shares out work. Shared runs two passes over a
 * thousand counters with a barrier after each, so a wrong crew size shows up as a wrong count or a
 * hang. The tests cover refused threads, a set-up that throws and a request for zero threads.
 */
#include "crew.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <optional>
#include <system_error>
#include <vector>

namespace {

using vt::index::detail::run_crew;
using vt::index::detail::Spawn;

// A crew whose threads meet between two steps and share the items of each by
// the crew's size, as the index builds do.
struct Shared {
  // A barrier's count is fixed when it is built, so it is created in the set-up call, once the
  // crew's real size is known. Sized for threads that never started, it would block forever.
  std::optional<std::barrier<>> step;
  std::vector<std::atomic<int>> done = std::vector<std::atomic<int>>(1000);
  std::size_t crew_seen = 0;
  void run(std::size_t threads, const Spawn& spawn) {
    run_crew(
        threads,
        [&](std::size_t n) {
          crew_seen = n;
          step.emplace(static_cast<std::ptrdiff_t>(n));
        },
        [&](std::size_t t, std::size_t n) {
          // Member t takes t, t + n, t + 2n and so on, so n members cover each item once per pass.
          for (std::size_t i = t; i < done.size(); i += n) done[i].fetch_add(1);
          step->arrive_and_wait();
          for (std::size_t i = t; i < done.size(); i += n) done[i].fetch_add(1);
          step->arrive_and_wait();
        },
        spawn);
  }
};

TEST(Crew, ThreadsTheSystemRefusesAreLeftOutAndTheOthersDoAllTheWork) {
  // The system starts `allowed` threads, then refuses.
  for (const std::size_t allowed : {0, 1, 3, 7, 100}) {
    std::size_t started = 0;
    const Spawn spawn = [&](std::function<void()> body) {
      if (started == allowed) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      ++started;
      return std::jthread(std::move(body));
    };
    Shared s;
    s.run(8, spawn);
    // One of the eight members needs no spawned thread: 0 allowed gives a crew of 1, 3 gives 4,
    // and 100 gives 8.
    EXPECT_EQ(s.crew_seen, std::min<std::size_t>(allowed, 7) + 1) << allowed;
    for (const auto& d : s.done) ASSERT_EQ(d.load(), 2) << allowed;
  }
}

TEST(Crew, AFailedSetUpCallsTheStartedThreadsOff) {
  bool worked = false;
  EXPECT_THROW(run_crew(
                   4, [](std::size_t) { throw std::runtime_error("no room"); },
                   [&](std::size_t, std::size_t) { worked = true; }),
               std::runtime_error);
  EXPECT_FALSE(worked);
}

TEST(Crew, NoThreadAskedForIsOne) {
  std::size_t calls = 0;
  run_crew(0, [](std::size_t n) { EXPECT_EQ(n, 1u); }, [&](std::size_t t, std::size_t n) {
    EXPECT_EQ(t, 0u);
    EXPECT_EQ(n, 1u);
    ++calls;
  });
  EXPECT_EQ(calls, 1u);
}

}  // namespace
