// Every seed and every regression input of the fuzz targets, through the same entry points
// the fuzzers drive, so a fixed finding stays fixed in the normal test run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/FuzzEntries.h"

namespace {

namespace fs = std::filesystem;

// One fuzz target as a test parameter. Its name serves three times: as the folder under corpus, as
// the folder under regressions, and as the last part of the test's name, where GoogleTest takes
// only letters, digits and underscores.
struct TTarget {
  const char* name;  // the folder under fuzz/corpus and fuzz/regressions
  void (*entry)(const uint8_t*, size_t);
};

// Lists the regular files directly in the folder, without going into subfolders. A missing folder
// gives an empty list and no error, so a target may have no regressions; whether an empty list is
// a failure is the caller's decision.
std::vector<fs::path> InputsOf(const std::string& folder) {
  std::vector<fs::path> inputs;
  const fs::path dir = fs::path(WIREFRAME_FUZZ_DIR) / folder;
  if (!fs::is_directory(dir)) return inputs;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file() && entry.path().filename().string().front() != '.') {
      inputs.push_back(entry.path());
    }
  }
  // A directory iterator promises no order; sorting makes each run replay and report the inputs in
  // the same order.
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PrintTo(const TTarget& target, std::ostream* os) {
  *os << target.name;
}

class FuzzReplay : public ::testing::TestWithParam<TTarget> {};

TEST_P(FuzzReplay, EveryCorpusAndRegressionInputPasses) {
  const TTarget& target = GetParam();
  const std::vector<fs::path> seeds = InputsOf(std::string("corpus/") + target.name);
  // Checked on the seeds alone, before the regressions join them: a wrong path or a renamed folder
  // would otherwise replay nothing and pass.
  ASSERT_FALSE(seeds.empty()) << "no seeds for " << target.name << " under " << WIREFRAME_FUZZ_DIR;
  std::vector<fs::path> inputs = seeds;
  const std::vector<fs::path> regressions = InputsOf(std::string("regressions/") + target.name);
  inputs.insert(inputs.end(), regressions.begin(), regressions.end());
  for (const fs::path& input : inputs) {
    const std::vector<uint8_t> bytes = ReadBytes(input);
    // An exception counts against its own input and the loop goes on, so one run reports every
    // input that throws.
    try {
      target.entry(bytes.data(), bytes.size());
    } catch (const std::exception& e) {
      ADD_FAILURE() << input << ": " << e.what();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay,
                         ::testing::Values(TTarget{"settings_numbers", FuzzSettingsNumbers},
                                           TTarget{"parse_numbers", FuzzParseNumbers},
                                           TTarget{"whole_load", FuzzWholeLoad},
                                           TTarget{"stl_load", FuzzStlLoad},
                                           TTarget{"ply_load", FuzzPlyLoad}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
