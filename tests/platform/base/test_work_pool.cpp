#include "platform/base/WorkPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <vector>

using namespace qb;

// Every item runs once, whatever the number of threads, and Finish returns only after the last.
TEST(WorkPool, RunsEveryItemOnceBeforeFinishReturns) {
  for (int threads : {1, 4}) {
    TWorkPool pool(threads, 2 * threads);
    std::vector<std::atomic<int>> runs(200);
    for (std::size_t i = 0; i < runs.size(); ++i)
      pool.Submit([&runs, i] { ++runs[i]; });
    pool.Finish();
    for (std::size_t i = 0; i < runs.size(); ++i)
      ASSERT_EQ(runs[i].load(), 1) << threads << " threads, item " << i;
  }
}

// Of several failures the earliest item's is raised, once; the pool then takes new work.
TEST(WorkPool, TheEarliestFailureIsRaisedOnce) {
  for (int threads : {1, 4}) {
    TWorkPool pool(threads, 2 * threads);
    std::string raised;
    try {
      for (int i = 0; i < 40; ++i)
        pool.Submit([i] {
          if (i == 7 || i == 9 || i == 30)
            throw std::runtime_error("item " + std::to_string(i));
        });
      pool.Finish();
    } catch (const std::runtime_error& e) {
      raised = e.what();
    }
    EXPECT_EQ(raised, "item 7") << threads << " threads";
    pool.Finish(); // what is left waits quietly: the failure was reported
    int later = 0;
    pool.Submit([&later] { ++later; });
    pool.Finish();
    EXPECT_EQ(later, 1);
  }
}

// A process held to one core (taskset) gets one worker per document, not one per core of the
// machine.
TEST(WorkPool, ThreadsFollowTheCoresTheProcessMayUse) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &saved)) {
      CPU_SET(c, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int cores = TWorkPool::Cores(), threads = TWorkPool::ThreadsFor(1);
  sched_setaffinity(0, sizeof saved, &saved);
  EXPECT_EQ(cores, 1);
  EXPECT_EQ(threads, 1);
  EXPECT_EQ(TWorkPool::ThreadsFor(CPU_COUNT(&saved) * 2), 1);
}
