#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "platform/ResidentMemoryWatch.h"

namespace {

constexpr size_t kMiB = size_t{1} << 20;

// Touches bytes of fresh memory, so the resident set grows by them. Each page is written
// through a volatile pointer: memory that is never read again would otherwise let the
// compiler drop the writes.
std::unique_ptr<char[]> Touch(size_t bytes) {
  std::unique_ptr<char[]> memory(new char[bytes]);
  volatile char* const pages = memory.get();
  for (size_t i = 0; i < bytes; i += 4096) pages[i] = 1;
  return memory;
}

TEST(ResidentMemoryWatch, ResidentSizeFollowsTouchedMemory) {
  const size_t before = ResidentBytes();
  ASSERT_GT(before, 0u);
  const auto memory = Touch(64 * kMiB);
  EXPECT_GE(ResidentBytes(), before + 60 * kMiB);
}

// The child passes the limit by touching memory and then waits far longer than the watch
// needs; only the watch ends it with status 1 and the message.
TEST(ResidentMemoryWatchDeathTest, EndsTheProcessPastTheLimit) {
  // A fresh process for the child: other tests may have left threads running in this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const TResidentMemoryWatch watch(ResidentBytes() + 32 * kMiB, "too much memory");
        const auto memory = Touch(128 * kMiB);
        std::this_thread::sleep_for(std::chrono::seconds(5));
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "^too much memory\n$");
}

// Waits until the watch has read the resident size `reads` more times; false when it does not
// within a generous limit.
bool WaitForReads(const TResidentMemoryWatch& watch, unsigned long reads) {
  const unsigned long target = watch.Reads() + reads;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (watch.Reads() < target) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Below the limit the watch reads the size and the work goes on; once the watch is gone,
// memory past its limit ends nothing. In a child, whose status and output tell: 2 when the
// watch never read, 1 and the message when a watch ended it.
TEST(ResidentMemoryWatchDeathTest, BelowTheLimitTheWorkGoesOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        {
          const TResidentMemoryWatch watch(ResidentBytes() + 64 * kMiB, "too much memory");
          const auto memory = Touch(16 * kMiB);
          if (!WaitForReads(watch, 3)) std::exit(2);
        }
        const auto past = Touch(128 * kMiB);  // past the old limit
        {
          // Time for the old watch to read again, were it still running: a new watch reads.
          const TResidentMemoryWatch later(~size_t{0}, "no limit");
          if (!WaitForReads(later, 3)) std::exit(2);
        }
        std::exit(past ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
