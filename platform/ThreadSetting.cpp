/*
 * Picks the thread count: a setting from the environment wins, otherwise the cores in the affinity
 * mask, capped at kMaxDefault.
 */
#include "platform/ThreadSetting.h"

#include <sched.h>

#include <thread>

namespace {

constexpr int kMaxDefault = 8;

}  // namespace

int AllowedCoreCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  // Reached when the mask can't be read; hardware_concurrency may itself return 0, hence the 1.
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? static_cast<int>(hardware) : 1;
}

int ThreadCountFromEnvironment() {
  if (const std::optional<int> setting = ProcessEnvironmentSettings().ThreadCount) {
    return *setting;
  }
  const int cores = AllowedCoreCount();
  return cores < kMaxDefault ? cores : kMaxDefault;
}
