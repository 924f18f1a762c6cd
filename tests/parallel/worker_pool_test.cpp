// The worker pool: its threads run jobs at the same time, a single thread runs them in
// the order given, Stop runs what was given before it, and a job given after Stop has
// begun is refused and never runs.
#include "parallel/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "support/waiting.h"

namespace zemtar {
namespace {

using testing::kBound;

TEST(WorkerPool, ItsThreadsRunJobsAtOnce) {
  constexpr int kThreads = 4;
  WorkerPool pool(kThreads);
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;
  std::atomic<int> met{0};
  // Each job waits until every one has started: they finish only if all run at once.
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_TRUE(pool.Submit([&] {
      std::unique_lock lock(mutex);
      ++started;
      changed.notify_all();
      if (changed.wait_for(lock, kBound, [&] { return started == kThreads; })) ++met;
    }));
  }
  pool.Stop();
  EXPECT_EQ(met.load(), kThreads);
}

TEST(WorkerPool, OneThreadRunsInOrderAndStopRunsWhatWasGivenBefore) {
  WorkerPool pool(1);
  std::vector<int> order;  // only the pool's one thread writes it
  testing::Signal release;
  // The first job holds the thread, so that the others queue behind it.
  ASSERT_TRUE(pool.Submit([&] {
    release.WaitFor(kBound);
    order.push_back(0);
  }));
  for (int i = 1; i < 50; ++i) ASSERT_TRUE(pool.Submit([&order, i] { order.push_back(i); }));
  release.Raise();
  pool.Stop();
  std::vector<int> expected;
  for (int i = 0; i < 50; ++i) expected.push_back(i);
  EXPECT_EQ(order, expected);

  bool ran = false;
  EXPECT_FALSE(pool.Submit([&] { ran = true; }));
  pool.Stop();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace zemtar
