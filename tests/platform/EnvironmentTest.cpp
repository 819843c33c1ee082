// The environment settings' one rule, and the choice of the AVX2 roads.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/Environment.h"

namespace {

// The variables a case sets; every other one is unset.
std::map<std::string, std::string> caseVariables;

const char* CaseVariable(const char* name) {
  const auto found = caseVariables.find(name);
  return found == caseVariables.end() ? nullptr : found->second.c_str();
}

struct TSettingsCase {
  const char* Name;
  std::map<std::string, std::string> Variables;
  bool PlainPathsOnly;
  std::optional<int> ThreadCount = std::nullopt;
};

void PrintTo(const TSettingsCase& c, std::ostream* os) {
  *os << c.Name;
}

class EnvironmentSettingsRead : public ::testing::TestWithParam<TSettingsCase> {};

TEST_P(EnvironmentSettingsRead, Takes) {
  caseVariables = GetParam().Variables;
  const TEnvironmentSettings settings = ReadEnvironmentSettings(CaseVariable);
  caseVariables.clear();
  EXPECT_EQ(settings.PlainPathsOnly, GetParam().PlainPathsOnly);
  EXPECT_EQ(settings.ThreadCount, GetParam().ThreadCount);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnvironmentSettingsRead,
    ::testing::Values(TSettingsCase{"Unset", {}, false},
                      TSettingsCase{"SimdOff", {{"WIREFRAME_SIMD", "off"}}, true},
                      // Any other value leaves the choice to the CPU, the default.
                      TSettingsCase{"SimdOn", {{"WIREFRAME_SIMD", "on"}}, false},
                      TSettingsCase{"SimdOffInCapitals", {{"WIREFRAME_SIMD", "OFF"}}, false},
                      TSettingsCase{"SimdEmpty", {{"WIREFRAME_SIMD", ""}}, false},
                      TSettingsCase{"SimdOffWithBlank", {{"WIREFRAME_SIMD", "off "}}, false},
                      TSettingsCase{"OtherVariableOnly", {{"WIREFRAME_SIMDX", "off"}}, false},
                      TSettingsCase{"Threads", {{"WIREFRAME_THREADS", "3"}}, false, 3},
                      // A bad value of one setting leaves its default and the others alone.
                      TSettingsCase{"BadThreadsBesideSimdOff",
                                    {{"WIREFRAME_THREADS", "0"}, {"WIREFRAME_SIMD", "off"}},
                                    true},
                      TSettingsCase{"ThreadsOutOfRange", {{"WIREFRAME_THREADS", "65"}}, false}),
    [](const auto& row) { return std::string(row.param.Name); });

// Whether /proc/cpuinfo lists flag for the first processor: 1 or 0, -1 when unreadable.
int CpuInfoHasFlag(const std::string& flag) {
  std::ifstream info("/proc/cpuinfo");
  for (std::string line; std::getline(info, line);) {
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    for (std::string word; words >> word;) {
      if (word == flag) return 1;
    }
    return 0;
  }
  return -1;
}

// CTest runs this in both modes: as the CPU decides and with WIREFRAME_SIMD=off.
TEST(Environment, Avx2RoadsRunOnlyWhereTheCpuAndTheSettingsAllow) {
  const char* simd = std::getenv("WIREFRAME_SIMD");
  const bool off = simd != nullptr && std::string_view(simd) == "off";
  EXPECT_EQ(EnvironmentSettings().PlainPathsOnly, off);
  EXPECT_EQ(UseAvx2(), CpuHasAvx2() && !off);
  const int listed = CpuInfoHasFlag("avx2");
  if (listed >= 0) {
    EXPECT_EQ(CpuHasAvx2(), listed == 1 && CpuInfoHasFlag("popcnt") == 1);
  }
}

}  // namespace
