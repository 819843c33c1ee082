#include "platform/ThreadSetting.h"

#include <sched.h>

#include <cstdlib>
#include <thread>

namespace {

constexpr int kMaxSetting = 64;
constexpr int kMaxDefault = 8;

}  // namespace

std::optional<int> ParseThreadSetting(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  int value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return std::nullopt;
    value = value * 10 + (*c - '0');
    if (value > kMaxSetting) return std::nullopt;
  }
  if (value < 1) return std::nullopt;
  return value;
}

int AllowedCoreCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? static_cast<int>(hardware) : 1;
}

int ThreadCountFromEnvironment() {
  if (const std::optional<int> setting = ParseThreadSetting(std::getenv("WIREFRAME_THREADS"))) {
    return *setting;
  }
  const int cores = AllowedCoreCount();
  return cores < kMaxDefault ? cores : kMaxDefault;
}
