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

// Below the limit nothing happens, and the watch stops when it goes.
TEST(ResidentMemoryWatch, BelowTheLimitTheWorkGoesOn) {
  {
    const TResidentMemoryWatch watch(ResidentBytes() + 64 * kMiB, "too much memory");
    const auto memory = Touch(16 * kMiB);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const auto after = Touch(128 * kMiB);  // past the old limit: no watch is left
  SUCCEED();
}

}  // namespace
