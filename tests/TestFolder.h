#pragma once
// A fresh folder of the running test's own, for the files it writes: under the test
// programs' temporary folder (::testing::TempDir(), which CTest points into the build tree,
// so parallel runs of several trees never meet in /tmp), named after the test. The test
// removes it at its end.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

inline std::filesystem::path NewTestFolder() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = test != nullptr ? std::string(test->test_suite_name()) + "." + test->name()
                                     : std::string("test");
  for (char& c : name) {
    if (c == '/') c = '-';
  }
  std::string pattern = ::testing::TempDir() + name + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a folder like " + pattern);
  }
  return pattern;
}
