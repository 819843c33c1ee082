#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/PageMemory.h"
#include "platform/ThreadPool.h"

namespace {

class PageMemoryTest : public ::testing::Test {
 protected:
  void TearDown() override { ResetPageMemory(); }
};

// Marks a few bytes spread over the first `bytes` of the span, each with its own value.
std::vector<size_t> MarkedOffsets(size_t bytes) {
  return {0, 1, kHugePageBytes - 1, kHugePageBytes, bytes / 2, bytes - 1};
}

char MarkAt(size_t offset) {
  return static_cast<char>(offset * 31 % 251 + 1);
}

void Mark(const TPageSpan& span, size_t bytes) {
  for (const size_t offset : MarkedOffsets(bytes))
    static_cast<char*>(span.Base)[offset] = MarkAt(offset);
}

void ExpectMarks(const TPageSpan& span, size_t bytes, const std::string& step) {
  for (const size_t offset : MarkedOffsets(bytes)) {
    EXPECT_EQ(static_cast<const char*>(span.Base)[offset], MarkAt(offset))
        << step << ", offset " << offset;
  }
}

// When the system refuses the larger reservation, a span still grows to the size asked for,
// however many times it was moved to larger reservations before, and keeps its bytes; the
// new part reads as zero and can be written.
TEST_F(PageMemoryTest, GrowsWhenTheLargerReservationIsRefused) {
  for (const int movesBefore : {0, 1, 2}) {
    const std::string step = std::to_string(movesBefore) + " moves before";
    TPageSpan span = ReservePages(3 << 20);
    ASSERT_NE(span.Base, nullptr);
    Mark(span, 3 << 20);
    for (int move = 0; move < movesBefore; ++move) {
      const size_t held = span.Bytes;
      ASSERT_TRUE(GrowPages(span, held + 1)) << step;
      ASSERT_GT(span.Bytes, held);
    }
    const size_t held = span.Bytes;
    Mark(span, held);

    PageReservationLimit = held;  // room for nothing larger than what is held
    ASSERT_EQ(ReservePages(held + 1).Base, nullptr);
    const size_t asked = held + kHugePageBytes + 1;
    ASSERT_TRUE(GrowPages(span, asked)) << step;
    EXPECT_GE(span.Bytes, asked);
    ExpectMarks(span, held, step);
    char* grown = static_cast<char*>(span.Base);
    EXPECT_EQ(grown[held], 0) << step;
    EXPECT_EQ(grown[asked - 1], 0) << step;
    grown[asked - 1] = 7;
    EXPECT_EQ(grown[asked - 1], 7);

    ResetPageMemory();
    ReleasePages(span);
  }
}

// The address space this process holds now, from /proc/self/status (VmSize, in bytes).
size_t AddressSpaceHeld() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

// Under a limit on the address space that leaves room for less than the doubled span, a
// span still grows, in smaller steps, to what it needs, and keeps its bytes; only a need
// beyond the limit is refused. Returns 0, or the number of the check that failed.
int GrowSpanUnderLimit() {
  constexpr size_t kHeld = size_t{256} << 20;
  TPageSpan span = ReservePages(kHeld);
  if (span.Base == nullptr || !GrowPages(span, span.Bytes + 1)) return 1;
  Mark(span, span.Bytes);
  const size_t held = span.Bytes;
  const rlim_t room = AddressSpaceHeld() + (size_t{96} << 20);
  const struct rlimit limit = {room, RLIM_INFINITY};
  if (::setrlimit(RLIMIT_AS, &limit) != 0) return 2;
  if (GrowPages(span, 2 * held)) return 3;  // a step of its own size is refused
  const size_t need = held + (size_t{16} << 20);
  if (!GrowPages(span, 2 * held, need) || span.Bytes < need || span.Bytes >= 2 * held) return 4;
  for (const size_t offset : MarkedOffsets(held)) {
    if (static_cast<char*>(span.Base)[offset] != MarkAt(offset)) return 5;
  }
  if (GrowPages(span, span.Bytes + (size_t{1} << 30), span.Bytes + (size_t{512} << 20))) return 6;
  ReleasePages(span);
  return 0;
}

// In a child process, which the limit cannot outlive.
TEST_F(PageMemoryTest, GrowsInSmallerStepsUnderAnAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own mappings need the address space";
#endif
  EXPECT_EXIT(std::_Exit(GrowSpanUnderLimit()), ::testing::ExitedWithCode(0), "");
}

// Whether the mapping at address may take huge pages, as the system reports it.
bool HugePagesEligible(const void* address) {
  std::ifstream maps("/proc/self/smaps");
  const auto at = reinterpret_cast<uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(maps, line);) {
    unsigned long begin = 0, end = 0;
    // Only a mapping's first line reads as two hexadecimal numbers joined by '-'.
    if (std::sscanf(line.c_str(), "%lx-%lx", &begin, &end) == 2) {
      inside = begin <= at && at < end;
    } else if (inside && line.rfind("THPeligible:", 0) == 0) {
      return line.find('1') != std::string::npos;
    }
  }
  return false;
}

// Huge pages taken for a load after pages were given back; a dear huge-page fault turns them
// off for every mapping at once, advised or not, until the watch starts anew; a cheap one
// changes nothing.
TEST_F(PageMemoryTest, ADearHugePageFaultTurnsTheProcessToSmallPages) {
  GivenBackAtHandNanoseconds = INT64_MAX;
  NotePagesGivenBack();
  WatchHugePagesAnew();
  TPageSpan before = ReservePages(4 * kHugePageBytes);
  ASSERT_NE(before.Base, nullptr);
  if (!HugePagesEligible(before.Base)) {
    ReleasePages(before);
    GTEST_SKIP() << "this system gives no huge pages";
  }
  ASSERT_TRUE(ProcessTakesHugePages());

  DearHugePageFaultNanoseconds = INT64_MAX;  // never dear
  EXPECT_TRUE(FaultInHugePage(static_cast<char*>(before.Base)));
  EXPECT_TRUE(HugePagesAtHand());
  EXPECT_TRUE(ProcessTakesHugePages());

  DearHugePageFaultNanoseconds = 0;  // every fault dear
  char* const probe = static_cast<char*>(before.Base) + kHugePageBytes;
  EXPECT_FALSE(FaultInHugePage(probe));
  EXPECT_EQ(probe[0], 0);
  EXPECT_FALSE(HugePagesAtHand());
  EXPECT_FALSE(ProcessTakesHugePages());
  EXPECT_FALSE(HugePagesEligible(before.Base));  // the advised mapping too
  TPageSpan after = ReservePages(kHugePageBytes);
  ASSERT_NE(after.Base, nullptr);
  EXPECT_FALSE(HugePagesEligible(after.Base));
  static_cast<char*>(after.Base)[kHugePageBytes - 1] = 7;  // still memory like any other
  EXPECT_TRUE(GrowPages(after, 4 * kHugePageBytes));
  EXPECT_EQ(static_cast<char*>(after.Base)[kHugePageBytes - 1], 7);

  WatchHugePagesAnew();
  EXPECT_TRUE(HugePagesAtHand());
  EXPECT_TRUE(ProcessTakesHugePages());
  EXPECT_TRUE(HugePagesEligible(before.Base));
  TPageSpan again = ReservePages(kHugePageBytes);
  EXPECT_TRUE(HugePagesEligible(again.Base));
  for (TPageSpan* span : {&before, &after, &again}) ReleasePages(*span);
}

// A load takes huge pages only when pages were given back a moment ago; otherwise small ones,
// for the whole process, with no advice on its new mappings.
TEST_F(PageMemoryTest, HugePagesOnlyRightAfterPagesWereGivenBack) {
  const struct {
    long long givenBackAtHand;
    bool huge;
  } cases[] = {
      {INT64_MAX, true},
      {kDefaultGivenBackAtHandNanoseconds, true},  // given back just now
      {0, false},                                  // a pause since
  };
  for (const auto& c : cases) {
    TPageSpan released = ReservePages(kHugePageBytes);
    ReleasePages(released);
    GivenBackAtHandNanoseconds = c.givenBackAtHand;
    WatchHugePagesAnew();
    TPageSpan span = ReservePages(kHugePageBytes);
    ASSERT_NE(span.Base, nullptr);
    EXPECT_EQ(HugePagesAtHand(), c.huge) << c.givenBackAtHand;
    EXPECT_EQ(ProcessTakesHugePages(), c.huge) << c.givenBackAtHand;
    if (!c.huge) {
      EXPECT_FALSE(HugePagesEligible(span.Base));
    }
    static_cast<char*>(span.Base)[kHugePageBytes - 1] = 7;  // memory like any other
    ReleasePages(span);
  }
}

// A process's first load takes small pages: nothing was given back before it. In a process of
// its own, started anew.
TEST(PageMemoryDeathTest, AFirstLoadTakesSmallPages) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        GivenBackAtHandNanoseconds = INT64_MAX;
        WatchHugePagesAnew();
        std::exit(!HugePagesAtHand() && !ProcessTakesHugePages() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The whole pages of the range read as zero afterwards, on every thread count that shares the
// work; the bytes around them stay. A range below 8 MiB, or one thread, is left to the release.
TEST_F(PageMemoryTest, DiscardSideBySideZeroesTheWholePagesOfTheRange) {
  constexpr size_t kPage = 4096;
  constexpr size_t kBytes = size_t{40} << 20;
  const struct {
    int threads;
    size_t begin, end;  // offsets
    bool discards;
  } cases[] = {
      {4, 3 * kPage + 100, (size_t{30} << 20) + 5000, true},
      {3, 0, kBytes, true},
      {8, kHugePageBytes - kPage, kBytes - kHugePageBytes + 1, true},
      {4, kPage, kPage + (size_t{8} << 20) - 2 * kPage, false},  // below 8 MiB of whole pages
      {1, 0, kBytes, false},
  };
  for (const auto& c : cases) {
    SetThreadCount(c.threads);
    TPageSpan span = ReservePages(kBytes);
    ASSERT_NE(span.Base, nullptr);
    char* const base = static_cast<char*>(span.Base);
    for (size_t at = 0; at < kBytes; at += kPage / 2) base[at] = 1;
    DiscardSideBySide(base + c.begin, base + c.end);
    const size_t first = (c.begin + kPage - 1) / kPage * kPage;
    const size_t last = c.end / kPage * kPage;
    size_t wrong = 0;
    for (size_t at = 0; at < kBytes; at += kPage / 2) {
      const bool gone = c.discards && at >= first && at < last;
      wrong += base[at] != (gone ? 0 : 1);
    }
    EXPECT_EQ(wrong, 0u) << c.threads << " threads, " << c.begin << " to " << c.end;
    ReleasePages(span);
  }
  ResetThreadCount();
}

// A process started with huge pages off (its caller's choice) keeps them off: the watch
// never turns them on. Run in a process of its own, started anew, so that nothing has asked
// the system before.
TEST(PageMemoryDeathTest, HugePagesOffFromTheStartStayOff) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
        TPageSpan span = ReservePages(2 * kHugePageBytes);
        DearHugePageFaultNanoseconds = 0;
        FaultInHugePage(static_cast<char*>(span.Base));
        GivenBackAtHandNanoseconds = INT64_MAX;
        NotePagesGivenBack();
        WatchHugePagesAnew();
        std::exit(ProcessTakesHugePages() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
