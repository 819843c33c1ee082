#include "platform/Environment.h"

#include <cstdlib>

namespace {

// WIREFRAME_SIMD: "off" asks for the plain paths; every other value leaves the choice to the
// CPU, which is the default, so no value is refused.
std::optional<bool> PlainPathsOnlyOf(std::string_view value) {
  return value == "off";
}

// A setting: its variable, the reading of a value (nullopt for one it does not take), and
// where the value goes. Adding a setting is one field above and one entry here.
template <typename T>
void Take(const char* (*lookup)(const char*), const char* name,
          std::optional<T> (*read)(std::string_view), T& field) {
  const char* text = lookup(name);
  if (text == nullptr) return;
  if (const std::optional<T> value = read(text)) field = *value;
}

const char* ProcessVariable(const char* name) {
  return std::getenv(name);
}

}  // namespace

TEnvironmentSettings ReadEnvironmentSettings(const char* (*lookup)(const char* name)) {
  TEnvironmentSettings settings;
  Take(lookup, "WIREFRAME_SIMD", PlainPathsOnlyOf, settings.PlainPathsOnly);
  return settings;
}

const TEnvironmentSettings& EnvironmentSettings() {
  static const TEnvironmentSettings settings = ReadEnvironmentSettings(ProcessVariable);
  return settings;
}

bool CpuHasAvx2() {
#if WIREFRAME_AVX2_KERNELS
  // The compiler's check reads CPUID and, for AVX, whether the system saves the registers.
  static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  return have;
#else
  return false;
#endif
}
