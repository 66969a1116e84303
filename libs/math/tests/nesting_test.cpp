// The recursion of the parser and the layout is bounded by the nesting
// limits; this runs the deepest accepted and refused sources on a thread with
// a stack far smaller than the main thread's 8 MiB.
#include <pthread.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "math/layout.hpp"
#include "math/render.hpp"
#include "math/syntax/parse.hpp"
#include "math/table_metrics.hpp"
#include "support.hpp"

namespace {

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Carries the input to the worker thread and the verdicts back. The test reads accepted only after
// joining the thread, so no lock is needed.
struct Job {
  std::vector<std::string> sources;
  std::vector<bool> accepted;
};

void* run_job(void* arg) {
  auto* job = static_cast<Job*>(arg);
  const math::TableMetrics metrics;
  for (const auto& src : job->sources) {
    auto root = math::syntax::parse::parse(src);
    // Stored before the early exit below, so accepted keeps one entry per source and the two
    // vectors stay aligned by index.
    job->accepted.push_back(root.has_value());
    if (!root) continue;
    auto box = math::layout::node_box(*root, math::layout::Style::Display, metrics, 12).first;
    math::layout::merge_runs(box.items, metrics);
    auto copy = *root;  // deep copies recurse too
    (void)math::command::draw_list(box);
  }
  return nullptr;
}

TEST(Nesting, DeepestSourcesRunOnASmallStack) {
  Job job;
  // The first six sit at or under the nesting limits and the last three go beyond them. In the
  // \begin{pmatrix} source, 32 environments and 31 braces make 63 groups, each environment adding
  // a table to the recursion.
  job.sources = {
      repeat("\\left(", 255) + "x" + repeat("\\right)", 255),
      repeat("\\sqrt", 255) + " x",
      repeat("\\frac{\\left[\\left(", 40) + "x" + repeat("\\right)\\right]}{y}", 40),
      repeat("\\mathbb ", 255) + "R",
      repeat("x^{", 63) + "x" + repeat("}", 63),
      repeat("\\begin{pmatrix}", 32) + repeat("{", 31) + "x" + repeat("}", 31) + "&y\\\\z" + repeat("\\end{pmatrix}", 32),
      repeat("\\hat", 4000) + "x",
      repeat("\\left(", 3000) + "x",
      repeat("{", 5000),
  };
  const std::vector<bool> expected = {true, true, true, true, true, true, false, false, false};

  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  // 4u << 20 is 4 MiB. Overrunning it would crash the test program, so reaching the join is itself
  // part of the check.
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 4u << 20), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, run_job, &job), 0);
  // job lives on this function's stack, so the thread must end before the function goes on to read
  // it or returns.
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(job.accepted, expected);
  // Recording waits until the worker has finished, so the mt helpers are called from the test's
  // own thread only. The second bound covers a run that stored fewer verdicts than there are
  // sources.
  for (std::size_t i = 0; i < job.sources.size() && i < job.accepted.size(); ++i)
    job.accepted[i] ? mt::record_accepted(job.sources[i]) : mt::record_refused(job.sources[i]);
}

}  // namespace
