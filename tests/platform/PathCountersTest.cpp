// The road counts are kept per thread; a test on the caller must still see every count that
// a job's workers made, and a reset must clear them all.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/PathCounters.h"
#include "platform/ThreadPool.h"

namespace {

TEST(PathCountersTest, CountsOfEveryThreadAddUpAndResetClearsThem) {
  ResetPathCounts();
  SetThreadCount(8);
  ParallelFor(64, [](int) {
    for (int i = 0; i < 1000; ++i) CountPath(TPath::PackPlain);
  });
  // Threads of their own, each counted in a block of its own.
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([] { CountPath(TPath::PackInAvx2); });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(PathCount(TPath::PackPlain), 64000);
  EXPECT_EQ(PathCount(TPath::PackInAvx2), 3);
  ResetPathCounts();
  EXPECT_EQ(PathCount(TPath::PackPlain), 0);
  EXPECT_EQ(PathCount(TPath::PackInAvx2), 0);
  ResetThreadCount();
}

}  // namespace
