#pragma once
// What the differential tests need to know of the roads: which one ran (PathCounters.h)
// and whether this run can take the AVX2 roads at all.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>

#include "platform/Environment.h"
#include "platform/PathCounters.h"

// The counts at construction; Taken(path) is how often path ran since.
class TPathWatch {
 public:
  TPathWatch() {
    for (int p = 0; p < static_cast<int>(TPath::Count); ++p) start_[p] = PathCount(TPath(p));
  }
  int64_t Taken(TPath path) const { return PathCount(path) - start_[static_cast<int>(path)]; }

 private:
  std::array<int64_t, static_cast<int>(TPath::Count)> start_{};
};

// A road by its name in PathCounters.h, for failure messages.
inline void PrintTo(TPath path, std::ostream* os) {
  static const char* const kNames[] = {"DeduplicateBySort",
                                       "DeduplicateByPartitions",
                                       "DeduplicateByScatter",
                                       "DeduplicateBySlots",
                                       "DeduplicateInParts",
                                       "SlotsInAvx2Lanes",
                                       "SlotsPlain",
                                       "ProjectInSingleAvx2",
                                       "ProjectInDoubleAvx2",
                                       "ProjectInDoublePlain",
                                       "ProjectInExtended",
                                       "PackInAvx2",
                                       "PackPlain",
                                       "WeldInParts",
                                       "StlTextInParts",
                                       "PlyFacesInParts",
                                       "none"};
  static_assert(std::size(kNames) == static_cast<size_t>(TPath::Count) + 1);
  *os << kNames[static_cast<int>(path)];
}

// CTest runs these tests twice: as the CPU decides, and with WIREFRAME_SIMD=off. On a CPU
// without AVX2 the first run would only repeat the second, so it is skipped.
#define SKIP_AVX2_RUN_WITHOUT_AVX2()                                               \
  do {                                                                             \
    if (!EnvironmentSettings().PlainPathsOnly && !CpuHasAvx2()) {                  \
      GTEST_SKIP() << "no AVX2 on this CPU: the WIREFRAME_SIMD=off run covers it"; \
    }                                                                              \
  } while (0)
