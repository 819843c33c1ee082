#include "platform/PageMemory.h"

#include <sys/mman.h>
#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "platform/ThreadPool.h"

namespace {

size_t RoundUpToHugePage(size_t bytes) {
  return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

// Strict overcommit (mode 2) charges reserved address space as if it were used, so only
// what is asked for is reserved there.
bool ReservedSpaceIsCharged() {
  static const bool charged = [] {
    std::FILE* file = std::fopen("/proc/sys/vm/overcommit_memory", "r");
    if (file == nullptr) return false;
    int mode = 0;
    const bool read = std::fscanf(file, "%d", &mode) == 1;
    std::fclose(file);
    return read && mode == 2;
  }();
  return charged;
}

// Room to grow: a table that doubles a few times stays where it is. Only address space;
// nothing is backed until touched.
constexpr size_t kLeastReservation = size_t{1} << 30;
constexpr size_t kGrowthFactor = 4;

// Maps exactly bytes (a multiple of 2 MiB) at a 2 MiB boundary: an extra 2 MiB is mapped
// and the unaligned ends are unmapped again.
void* MapAligned(size_t bytes) {
  if (bytes > SIZE_MAX - kHugePageBytes) return nullptr;
  const size_t padded = bytes + kHugePageBytes;
  if (padded > PageReservationLimit) return nullptr;
  void* mapped = ::mmap(nullptr, padded, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (start + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  if (aligned > start) ::munmap(mapped, aligned - start);
  const uintptr_t end = start + padded;
  if (end > aligned + bytes)
    ::munmap(reinterpret_cast<void*>(aligned + bytes), end - aligned - bytes);
  void* base = reinterpret_cast<void*>(aligned);
  // Advice only: without it the pages are small.
  if (HugePagesAtHand()) ::madvise(base, bytes, MADV_HUGEPAGE);
  return base;
}

}  // namespace

size_t PageReservationLimit = SIZE_MAX;
long long DearHugePageFaultNanoseconds = kDefaultDearHugePageFaultNanoseconds;
long long GivenBackAtHandNanoseconds = kDefaultGivenBackAtHandNanoseconds;

namespace {

std::atomic<bool> hugePagesAtHand{true};
constexpr long long kNeverGivenBack = -1;
std::atomic<long long> lastGivenBack{kNeverGivenBack};  // steady clock, nanoseconds

long long SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool PagesGivenBackLately() {
  const long long last = lastGivenBack.load(std::memory_order_relaxed);
  return last != kNeverGivenBack && SteadyNanoseconds() - last < GivenBackAtHandNanoseconds;
}

// Huge pages off for the whole process when they were off from its start (a caller's choice,
// kept), else as the watch says.
bool HugePagesOffFromStart() {
  static const bool off = ::prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0) == 1;
  return off;
}

void TakeHugePages(bool take) {
  if (!HugePagesOffFromStart()) ::prctl(PR_SET_THP_DISABLE, take ? 0 : 1, 0, 0, 0);
}

}  // namespace

bool HugePagesAtHand() {
  return hugePagesAtHand.load(std::memory_order_relaxed);
}

void WatchHugePagesAnew() {
  const bool take = PagesGivenBackLately();
  if (hugePagesAtHand.exchange(take, std::memory_order_relaxed) != take) TakeHugePages(take);
}

void NotePagesGivenBack() {
  lastGivenBack.store(SteadyNanoseconds(), std::memory_order_relaxed);
}

bool FaultInHugePage(char* page) {
  const auto start = std::chrono::steady_clock::now();
  *static_cast<volatile char*>(page) = 0;
  const auto took = std::chrono::steady_clock::now() - start;
  if (std::chrono::duration_cast<std::chrono::nanoseconds>(took).count() >=
          DearHugePageFaultNanoseconds &&
      hugePagesAtHand.exchange(false, std::memory_order_relaxed)) {
    TakeHugePages(false);
  }
  return HugePagesAtHand();
}

bool ProcessTakesHugePages() {
  return ::prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0) != 1;
}

void ResetPageMemory() {
  PageReservationLimit = SIZE_MAX;
  DearHugePageFaultNanoseconds = kDefaultDearHugePageFaultNanoseconds;
  GivenBackAtHandNanoseconds = kDefaultGivenBackAtHandNanoseconds;
  WatchHugePagesAnew();
}

TPageSpan ReservePages(size_t bytes) {
  const size_t needed = RoundUpToHugePage(std::max<size_t>(bytes, 1));
  if (needed < bytes) return {};  // overflow
  if (!ReservedSpaceIsCharged()) {
    const size_t generous = RoundUpToHugePage(std::max(
        kLeastReservation, needed > SIZE_MAX / kGrowthFactor ? needed : kGrowthFactor * needed));
    if (void* base = MapAligned(generous)) return {base, generous};
  }
  if (void* base = MapAligned(needed)) return {base, needed};
  return {};
}

bool GrowPages(TPageSpan& span, size_t bytes, size_t leastBytes) {
  if (bytes <= span.Bytes) return true;
  if (leastBytes == 0 || leastBytes > bytes) leastBytes = bytes;
  // A larger reservation, and the old mapping moved to its start and stretched over all of
  // it. Moving only the old pages would leave two mappings side by side that the system does
  // not join, and a span of two mappings cannot be grown or moved in one call later.
  TPageSpan larger =
      ReservePages(std::max(bytes, span.Bytes > SIZE_MAX / 2 ? bytes : 2 * span.Bytes));
  if (larger.Base != nullptr) {
    void* moved =
        ::mremap(span.Base, span.Bytes, larger.Bytes, MREMAP_MAYMOVE | MREMAP_FIXED, larger.Base);
    if (moved != MAP_FAILED) {
      span = larger;
      return true;
    }
    ReleasePages(larger);
  }
  // No new reservation: let the system place the grown mapping, aligned or not; where it has
  // no room for that much (a limit on the address space), in smaller steps, each half the
  // growth of the one before, down to leastBytes.
  for (size_t asked = bytes;;) {
    const size_t needed = RoundUpToHugePage(asked);
    if (needed < asked) return false;
    void* grown = ::mremap(span.Base, span.Bytes, needed, MREMAP_MAYMOVE);
    if (grown != MAP_FAILED) {
      if (HugePagesAtHand()) ::madvise(grown, needed, MADV_HUGEPAGE);
      span = {grown, needed};
      return true;
    }
    if (asked <= leastBytes) return false;
    asked = std::max(leastBytes, span.Bytes + (asked - span.Bytes) / 2);
  }
}

size_t DiscardPagesFrom(const TPageSpan& span, size_t offset) {
  const size_t boundary = std::min(RoundUpToHugePage(offset), span.Bytes);
  if (boundary < span.Bytes) {
    ::madvise(static_cast<char*>(span.Base) + boundary, span.Bytes - boundary, MADV_DONTNEED);
    NotePagesGivenBack();
  }
  return boundary;
}

void DiscardWholePages(void* begin, void* end) {
  const auto from =
      (reinterpret_cast<uintptr_t>(begin) + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  const auto to = reinterpret_cast<uintptr_t>(end) / kHugePageBytes * kHugePageBytes;
  if (from < to) {
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    NotePagesGivenBack();
  }
}

void DiscardSideBySide(void* begin, void* end) {
  constexpr uintptr_t kPage = 4096;
  constexpr uintptr_t kLeast = uintptr_t{8} << 20;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(begin) + kPage - 1) / kPage * kPage;
  const uintptr_t to = reinterpret_cast<uintptr_t>(end) / kPage * kPage;
  if (to <= from || to - from < kLeast || ThreadCount() <= 1) return;
  NotePagesGivenBack();
  // Four parts a thread, taken as the threads come free: the backed pages of a range are
  // often all near its start. Bounds on 2 MiB lines, so that no huge page is split.
  const uintptr_t parts = 4 * static_cast<uintptr_t>(ThreadCount());
  const uintptr_t partBytes =
      std::max<uintptr_t>((to - from) / parts / kHugePageBytes, 1) * kHugePageBytes;
  const uintptr_t first = (from / kHugePageBytes + 1) * kHugePageBytes;  // the second part's start
  const auto count =
      static_cast<int>(1 + (to > first ? (to - first + partBytes - 1) / partBytes : 0));
  ParallelFor(count, [&](int index) {
    const uintptr_t a = index == 0 ? from : first + static_cast<uintptr_t>(index - 1) * partBytes;
    const uintptr_t b = std::min(to, index == 0 ? first : a + partBytes);
    if (b > a) ::madvise(reinterpret_cast<void*>(a), b - a, MADV_DONTNEED);
  });
}

void ReleasePages(TPageSpan& span) {
  if (span.Base != nullptr) {
    ::munmap(span.Base, span.Bytes);
    NotePagesGivenBack();
  }
  span = {};
}
