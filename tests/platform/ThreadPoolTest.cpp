#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "platform/Errors.h"
#include "platform/ThreadPool.h"
#include "platform/ThreadSetting.h"

namespace {

struct TSettingCase {
  const char* Text;
  std::optional<int> Expected;
};

// The tasks of one job meet here: each waits until all have arrived, so they run side by side,
// each on its own thread. A pool that runs them one after another fails the wait (after a
// generous limit) instead of hanging the test.
class TMeeting {
 public:
  explicit TMeeting(int tasks) : missing_(tasks) {}
  bool ArriveAndWait() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (--missing_ == 0) allThere_.notify_all();
    return allThere_.wait_for(lock, std::chrono::seconds(60), [this] { return missing_ <= 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable allThere_;
  int missing_;
};

TEST(ThreadSettingTest, AcceptsOnlyWholeNumbersFromOneToSixtyFour) {
  const TSettingCase cases[] = {
      {"1", 1},
      {"8", 8},
      {"64", 64},
      {"007", 7},
      {"0", std::nullopt},
      {"65", std::nullopt},
      {"-2", std::nullopt},
      {"+3", std::nullopt},
      {" 4", std::nullopt},
      {"4 ", std::nullopt},
      {"", std::nullopt},
      {"3.0", std::nullopt},
      {"two", std::nullopt},
      {nullptr, std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  for (const TSettingCase& c : cases) {
    EXPECT_EQ(ParseThreadSetting(c.Text), c.Expected) << (c.Text ? c.Text : "(none)");
  }
}

TEST(ThreadSettingTest, EnvironmentSetsCountBadValueLeavesTheDefault) {
  const int defaultCount = std::min(AllowedCoreCount(), 8);
  unsetenv("WIREFRAME_THREADS");
  EXPECT_EQ(ThreadCountFromEnvironment(), defaultCount);
  setenv("WIREFRAME_THREADS", "3", 1);
  EXPECT_EQ(ThreadCountFromEnvironment(), 3);
  setenv("WIREFRAME_THREADS", "0", 1);
  EXPECT_EQ(ThreadCountFromEnvironment(), defaultCount);
  setenv("WIREFRAME_THREADS", "12", 1);
  ResetThreadCount();
  EXPECT_EQ(ThreadCount(), 12);
  unsetenv("WIREFRAME_THREADS");
  ResetThreadCount();
  EXPECT_EQ(ThreadCount(), defaultCount);
}

class ThreadPoolTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { SetThreadCount(GetParam()); }
  void TearDown() override { ResetThreadCount(); }
};

TEST_P(ThreadPoolTest, RunsEveryTaskOnceAndNestedCallsInline) {
  for (int tasks : {1, 2, 7, 64}) {
    std::vector<std::atomic<int>> runs(static_cast<size_t>(tasks) * 3);
    ParallelFor(tasks, [&](int i) {
      // A nested call inside a job on the pool runs its three tasks on this thread (a job of
      // one task runs on the caller, off the pool, and may nest freely).
      const std::thread::id self = std::this_thread::get_id();
      const bool onPool = tasks > 1 && GetParam() > 1;
      ParallelFor(3, [&](int j) {
        if (onPool) {
          EXPECT_EQ(std::this_thread::get_id(), self);
        }
        runs[static_cast<size_t>(3 * i + j)].fetch_add(1);
      });
    });
    for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].load(), 1) << tasks << " " << i;
  }
}

TEST_P(ThreadPoolTest, LowestFailingTaskIsRaisedAfterAllRan) {
  std::atomic<int> finished{0};
  try {
    ParallelFor(9, [&](int i) {
      if (i == 3 || i == 6) {
        finished.fetch_add(1);
        throw EError("task " + std::to_string(i));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(i == 8 ? 5 : 0));
      finished.fetch_add(1);
    });
    FAIL() << "no error raised";
  } catch (const EError& error) {
    EXPECT_EQ(error.Message(), "task 3");
  }
  EXPECT_EQ(finished.load(), 9);
}

// A cap on the threads of a call holds, and every task still runs once.
TEST_P(ThreadPoolTest, ACallRunsOnNoMoreThreadsThanItsCap) {
  constexpr int kTasks = 40;
  for (int cap : {1, 2, 64}) {
    std::vector<std::thread::id> ids(kTasks);
    ParallelFor(
        kTasks,
        [&](int i) {
          ids[static_cast<size_t>(i)] = std::this_thread::get_id();
          // Slow enough that every worker allowed joins.
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        },
        cap);
    const std::set<std::thread::id> threads(ids.begin(), ids.end());
    EXPECT_FALSE(threads.count(std::thread::id()) != 0) << "a task did not run, cap " << cap;
    EXPECT_LE(static_cast<int>(threads.size()), std::min(GetParam(), cap)) << cap;
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, ThreadPoolTest, ::testing::Values(1, 2, 3, 8));

#if defined(__x86_64__)
uint16_t X87Control() {
  uint16_t word;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}
void SetX87Control(uint16_t word) {
  asm volatile("fldcw %0" : : "m"(word));
}

// 1 / 3 in extended arithmetic, as its significand bits: the x87 precision control decides
// how many of them are kept.
uint64_t ThirdBits(long double oneValue, long double threeValue) {
  // Through memory, so the compiler cannot fold the quotient.
  volatile long double one = oneValue;
  volatile long double three = threeValue;
  const long double third = one / three;
  uint64_t bits;
  std::memcpy(&bits, &third, sizeof(bits));
  return bits;
}

// The single quotient 1 / 3 under the SSE rounding mode.
uint32_t SingleThirdBits(float oneValue, float threeValue) {
  volatile float one = oneValue;
  volatile float three = threeValue;
  const float third = one / three;
  uint32_t bits;
  std::memcpy(&bits, &third, sizeof(bits));
  return bits;
}

// A child made by fork after the workers started has only the forking thread: its calls run
// every task there, and it exits cleanly, without waiting for the workers it does not have.
TEST(ThreadPoolDeathTest, AForkedChildRunsTasksOnItsOneThreadAndExits) {
  SetThreadCount(4);
  // The tasks wait for each other, so the workers are running.
  TMeeting meeting(4);
  std::atomic<int> met{0};
  ParallelFor(4, [&](int) {
    if (meeting.ArriveAndWait()) met.fetch_add(1);
  });
  ASSERT_EQ(met.load(), 4);
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "fast");  // a fork without a new program
  EXPECT_EXIT(
      {
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<int> elsewhere{0};
        std::atomic<long> sum{0};
        ParallelFor(100, [&](int i) {
          sum.fetch_add(i);
          if (std::this_thread::get_id() != caller) elsewhere.fetch_add(1);
        });
        std::exit(sum.load() == 4950 && elsewhere.load() == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
  ResetThreadCount();
}

TEST(ThreadPoolFloatTest, WorkersComputeWithTheCallersSettings) {
  SetThreadCount(2);
  const uint16_t savedX87 = X87Control();
  const uint32_t savedSse = _mm_getcsr();
  // 53-bit precision control and rounding toward zero on both units.
  SetX87Control(static_cast<uint16_t>((savedX87 & ~0x0F00) | 0x0200 | 0x0C00));
  _mm_setcsr((savedSse & ~0x6000u) | 0x6000u);
  const uint64_t expected = ThirdBits(1, 3);
  const uint32_t expectedSingle = SingleThirdBits(1, 3);
  SetX87Control(savedX87);
  _mm_setcsr(savedSse);
  ASSERT_NE(expected, ThirdBits(1, 3)) << "the settings make no difference here";
  ASSERT_NE(expectedSingle, SingleThirdBits(1, 3));

  for (int round = 0; round < 2; ++round) {
    SetX87Control(static_cast<uint16_t>((savedX87 & ~0x0F00) | 0x0200 | 0x0C00));
    _mm_setcsr((savedSse & ~0x6000u) | 0x6000u);
    uint64_t bits[2] = {};
    uint32_t singleBits[2] = {};
    std::thread::id ran[2];
    // Both tasks wait for each other, so one of them runs on a worker.
    TMeeting meeting(2);
    bool met[2] = {};
    ParallelFor(2, [&](int i) {
      met[i] = meeting.ArriveAndWait();
      bits[i] = ThirdBits(1, 3);
      singleBits[i] = SingleThirdBits(1, 3);
      ran[i] = std::this_thread::get_id();
    });
    SetX87Control(savedX87);
    _mm_setcsr(savedSse);
    EXPECT_TRUE(met[0] && met[1]) << "the two tasks never ran side by side";
    EXPECT_NE(ran[0], ran[1]);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(bits[i], expected) << "task " << i << ", round " << round;
      EXPECT_EQ(singleBits[i], expectedSingle) << "task " << i << ", round " << round;
    }
  }
  // The worker's own settings are back afterwards: the default job sees the defaults.
  uint64_t after[2] = {};
  ParallelFor(2, [&](int i) { after[i] = ThirdBits(1, 3); });
  EXPECT_EQ(after[0], ThirdBits(1, 3));
  EXPECT_EQ(after[1], ThirdBits(1, 3));
  ResetThreadCount();
}
#endif

}  // namespace
