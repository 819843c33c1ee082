#pragma once
// How the program computes, as the machine and its environment decide: the CPU's features,
// found once, and the program's settings from the environment (WIREFRAME_*), read once. A
// setting never changes a result, only how it is computed. One rule for every setting: a
// value it does not take is ignored, and its default applies.

#include <optional>
#include <string_view>

// The AVX2 kernels are compiled where the compiler can target them on x86-64 (any other
// build has only the plain paths).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define WIREFRAME_AVX2_KERNELS 1
#else
#define WIREFRAME_AVX2_KERNELS 0
#endif

struct TEnvironmentSettings {
  // WIREFRAME_SIMD=off: every plain path, whatever the CPU has. Any other value, or none:
  // the CPU decides.
  bool PlainPathsOnly = false;
  // WIREFRAME_THREADS=N (ParseThreadSetting): the threads the quick roads may use; none for
  // the default (ThreadSetting.h).
  std::optional<int> ThreadCount;
};

// The settings as lookup gives the variables (getenv's contract: null when unset).
TEnvironmentSettings ReadEnvironmentSettings(const char* (*lookup)(const char* name));
// The process environment's settings as they are now (the thread count is read again at
// each reset of the program state).
TEnvironmentSettings ProcessEnvironmentSettings();
// The process environment's settings, read at the first call (the AVX2 choice).
const TEnvironmentSettings& EnvironmentSettings();

// WIREFRAME_THREADS' value from its text, or nothing when the text is not a whole number
// from 1 to 64 (digits only, no sign, no blanks).
std::optional<int> ParseThreadSetting(const char* text);

// What the CPU offers that a path may use: AVX2 (with POPCNT, which every AVX2 CPU has),
// usable only where the system saves its registers.
bool CpuHasAvx2();

// Whether the AVX2 paths run: only on a CPU with AVX2, in a build with the kernels, and not
// when the environment asks for the plain paths. Decided once.
inline bool UseAvx2() {
  static const bool use =
      WIREFRAME_AVX2_KERNELS && CpuHasAvx2() && !EnvironmentSettings().PlainPathsOnly;
  return use;
}
