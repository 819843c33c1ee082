#include "platform/Environment.h"

#include <cstdlib>

namespace {

constexpr int kMaxThreadSetting = 64;

// WIREFRAME_SIMD: "off" asks for the plain paths; every other value leaves the choice to the
// CPU, which is the default, so no value is refused.
std::optional<bool> PlainPathsOnlyOf(const char* text) {
  return std::string_view(text) == "off";
}

// A setting: its variable, the reading of a value (nullopt for one it does not take), and
// where the value goes. Adding a setting is one field in TEnvironmentSettings and one Take.
template <typename TField, typename TValue>
void Take(const char* (*lookup)(const char*), const char* name,
          std::optional<TValue> (*read)(const char*), TField& field) {
  const char* text = lookup(name);
  if (text == nullptr) return;
  if (const std::optional<TValue> value = read(text)) field = *value;
}

const char* ProcessVariable(const char* name) {
  return std::getenv(name);
}

}  // namespace

TEnvironmentSettings ReadEnvironmentSettings(const char* (*lookup)(const char* name)) {
  TEnvironmentSettings settings;
  Take(lookup, "WIREFRAME_SIMD", PlainPathsOnlyOf, settings.PlainPathsOnly);
  Take(lookup, "WIREFRAME_THREADS", ParseThreadSetting, settings.ThreadCount);
  return settings;
}

TEnvironmentSettings ProcessEnvironmentSettings() {
  return ReadEnvironmentSettings(ProcessVariable);
}

const TEnvironmentSettings& EnvironmentSettings() {
  static const TEnvironmentSettings settings = ProcessEnvironmentSettings();
  return settings;
}

std::optional<int> ParseThreadSetting(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  int value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return std::nullopt;
    value = value * 10 + (*c - '0');
    if (value > kMaxThreadSetting) return std::nullopt;
  }
  if (value < 1) return std::nullopt;
  return value;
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
