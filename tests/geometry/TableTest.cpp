#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "geometry/GeometryReset.h"
#include "geometry/ModelStore.h"

namespace {

class TableTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetGeometryLayer(); }
};

constexpr int64_t kMiB = int64_t{1} << 20;

bool OnHugePageBoundary(const void* p) {
  return reinterpret_cast<uintptr_t>(p) % kHugePageBytes == 0;
}

// Marks at, within and past the old size, then grows; the marks stay and the new entries
// read as zero. The sizes take a table from the heap onto page memory, grow it in place, and
// past the address space reserved at first (1 GiB), which moves its pages.
struct TGrowthCase {
  const char* name;
  int64_t from;  // entries
  int64_t to;
  bool forAppend;  // ReserveForAppend instead of Resize (new entries unset, not cleared)
};

TEST_F(TableTest, GrowthKeepsEntriesAndNewOnesAreZero) {
  const TGrowthCase cases[] = {
      {"HeapToHeap", 1000, 100000, false},
      {"HeapToPages", 100000, 2 * kMiB, false},
      {"HeapToPagesForAppend", 100000, 2 * kMiB, true},
      {"PagesInPlace", kMiB, 64 * kMiB, false},
      {"PagesBeyondTheFirstReservation", kMiB, 700 * kMiB, false},
      {"PagesBeyondTheFirstReservationForAppend", kMiB, 700 * kMiB, true},
  };
  for (const TGrowthCase& c : cases) {
    TTable<int32_t> table;
    table.Resize(c.from);
    const std::vector<int64_t> marks = {0, c.from / 2, c.from - 1};
    for (int64_t i : marks) table[i] = static_cast<int32_t>(i + 7);
    if (c.forAppend) {
      table.ReserveForAppend(c.to);
      EXPECT_GE(table.Size(), c.to) << c.name;
    } else {
      table.Resize(c.to);
      EXPECT_EQ(table.Size(), c.to) << c.name;
    }
    for (int64_t i : marks) EXPECT_EQ(table[i], i + 7) << c.name << " at " << i;
    if (!c.forAppend) {
      for (int64_t i : {c.from, c.from + 1, (c.from + c.to) / 2, c.to - 1}) {
        EXPECT_EQ(table[i], 0) << c.name << " at " << i;
      }
    }
    if (c.to * 4 >= static_cast<int64_t>(kHugePageBytes)) {
      EXPECT_TRUE(OnHugePageBoundary(table.Data())) << c.name;
    }
  }
}

// Entries written, then dropped by a smaller size, read as zero when the size grows again,
// however far the table shrank (within a huge page, or by many pages given back).
struct TShrinkCase {
  const char* name;
  int64_t size;
  int64_t shrunk;
};

TEST_F(TableTest, EntriesDroppedByShrinkingReadZeroAfterRegrowth) {
  const TShrinkCase cases[] = {
      {"Heap", 200000, 100},
      {"WithinAHugePage", 8 * kMiB, 8 * kMiB - 10},
      {"ManyPages", 8 * kMiB, 1000},
      {"ToTheHeapSize", 8 * kMiB, 1},
  };
  for (const TShrinkCase& c : cases) {
    TTable<int32_t> table;
    table.Resize(c.size);
    for (int64_t i = 0; i < c.size; i += 1021) table[i] = -1;
    table[c.size - 1] = -1;
    table.Resize(c.shrunk);
    table.Resize(c.size);
    int64_t nonZero = 0;
    for (int64_t i = c.shrunk; i < c.size; ++i) nonZero += table[i] != 0;
    EXPECT_EQ(nonZero, 0) << c.name;
    EXPECT_EQ(table[0], -1) << c.name;
  }
}

// Release gives the pages back to the system, and the next allocation starts zero-filled.
TEST_F(TableTest, ReleaseReturnsMemoryAndTheNextAllocationIsZero) {
  auto residentBytes = [] {
    long pages = 0, resident = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return int64_t{-1};
    const int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
    std::fclose(statm);
    return read == 2 ? static_cast<int64_t>(resident) * sysconf(_SC_PAGESIZE) : int64_t{-1};
  };
  TTable<int64_t> table;
  table.Resize(8 * kMiB);  // 64 MiB
  const int64_t before = residentBytes();
  for (int64_t i = 0; i < table.Size(); i += 512) table[i] = i + 1;
  const int64_t touched = residentBytes();
  table.Release();
  const int64_t released = residentBytes();
  EXPECT_FALSE(table.HasStorage());
  EXPECT_EQ(table.Size(), 0);
  EXPECT_GT(touched - before, 48 * kMiB);
  EXPECT_LT(released - before, 16 * kMiB);
  table.Resize(8 * kMiB);
  EXPECT_EQ(table[512], 0);
  EXPECT_EQ(table[8 * kMiB - 1], 0);
}

// Where the system gives little address space (as under a limit, or strict overcommit),
// tables take what fits: growth still keeps every entry, and a table that cannot grow raises
// std::bad_alloc and stays as it was. Run in a child, which the limit may not outlive.
struct TLimitCase {
  const char* name;
  int64_t room;  // address space left to the child, bytes
  bool grows;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

int GrowUnderLimit(int64_t room, bool grows) {
  long pages = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) return 2;
  std::fclose(statm);
  const rlimit limit{static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + room),
                     static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + room)};
  if (setrlimit(RLIMIT_AS, &limit) != 0) return 3;
  TTable<int32_t> table;
  table.Resize(4 * kMiB);  // 16 MiB
  table[0] = 5;
  table[4 * kMiB - 1] = 6;
  try {
    table.Resize(32 * kMiB);  // 128 MiB
  } catch (const std::bad_alloc&) {
    const bool intact = table.Size() == 4 * kMiB && table[0] == 5 && table[4 * kMiB - 1] == 6;
    return !grows && intact ? 0 : 4;
  }
  const bool kept = table[0] == 5 && table[4 * kMiB - 1] == 6 && table[4 * kMiB] == 0 &&
                    table[32 * kMiB - 1] == 0;
  return grows && kept ? 0 : 5;
}

// An append that finds no room for the doubled table grows it in smaller steps, to at
// least what the append needs, keeping every entry.
int AppendUnderLimit() {
  long pages = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) return 2;
  std::fclose(statm);
  // Room for the table of 16 MiB and half its doubling, not for all of it.
  const auto limit = static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + 26 * kMiB);
  const rlimit limits{limit, limit};
  if (setrlimit(RLIMIT_AS, &limits) != 0) return 3;
  TTable<int32_t> table;
  table.Resize(4 * kMiB);
  table[4 * kMiB - 1] = 6;
  try {
    table.ReserveForAppend(4 * kMiB + 1);
  } catch (const std::bad_alloc&) {
    return 4;
  }
  const bool grown = table.Size() > 4 * kMiB && table.Size() < 8 * kMiB;
  return grown && table[4 * kMiB - 1] == 6 ? 0 : 5;
}

TEST_F(TableTest, LittleAddressSpaceStillGrowsOrFailsCleanly) {
  if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer's own mappings need the address space";
  const TLimitCase cases[] = {
      {"RoomForExactReservations", 512 * kMiB, true},
      {"NoRoomToGrow", 64 * kMiB, false},
  };
  for (const TLimitCase& c : cases) {
    EXPECT_EXIT(std::exit(GrowUnderLimit(c.room, c.grows)), ::testing::ExitedWithCode(0), "")
        << c.name;
  }
  EXPECT_EXIT(std::exit(AppendUnderLimit()), ::testing::ExitedWithCode(0), "")
      << "room for the need, not for the doubling";
}

}  // namespace
