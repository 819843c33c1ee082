#include "platform/MappedFileGuard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace {

constexpr uintptr_t kPage = 4096;

struct TGuard {
  std::atomic<uintptr_t> Begin{0};
  std::atomic<uintptr_t> End{0};
  std::atomic<bool> Lost{false};
};

// More texts than this mapped at once are read instead.
std::array<TGuard, 16> guards;
// Guards being set up or ended are taken under this; the handler only reads.
std::mutex guardsMutex;
struct sigaction previousAction {};
std::once_flag installed;

void PassOn(int signal, siginfo_t* info, void* context) {
  if ((previousAction.sa_flags & SA_SIGINFO) != 0) {
    if (previousAction.sa_sigaction != nullptr) previousAction.sa_sigaction(signal, info, context);
    return;
  }
  if (previousAction.sa_handler == SIG_DFL || previousAction.sa_handler == SIG_IGN) {
    // The default action: a fault repeats when the handler returns and then ends the
    // process; a signal sent by another program is raised again to the same end.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(SIGBUS, &defaultAction, nullptr);
    if (info == nullptr || info->si_code <= 0) ::raise(SIGBUS);
    return;
  }
  previousAction.sa_handler(signal);
}

void OnBusError(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<uintptr_t>(info != nullptr ? info->si_addr : nullptr);
  if (info != nullptr && info->si_code > 0) {
    for (TGuard& guard : guards) {
      const uintptr_t begin = guard.Begin.load(std::memory_order_acquire);
      const uintptr_t end = guard.End.load(std::memory_order_acquire);
      if (begin == 0 || address < begin || address >= end) continue;
      // mmap is a plain system call: safe here. Zero pages from the faulting one to the end,
      // so every later read of the range is answered without another signal.
      const uintptr_t from = address / kPage * kPage;
      void* zeros = ::mmap(reinterpret_cast<void*>(from), end - from, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
      if (zeros == MAP_FAILED) break;
      guard.Lost.store(true, std::memory_order_release);
      return;
    }
  }
  PassOn(signal, info, context);
}

void Install() {
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, &previousAction);
}

}  // namespace

int GuardMappedRange(char* begin, size_t bytes) {
  std::call_once(installed, Install);
  const std::lock_guard<std::mutex> lock(guardsMutex);
  for (size_t i = 0; i < guards.size(); ++i) {
    TGuard& guard = guards[i];
    if (guard.Begin.load(std::memory_order_relaxed) != 0) continue;
    guard.Lost.store(false, std::memory_order_relaxed);
    guard.End.store(reinterpret_cast<uintptr_t>(begin) + bytes, std::memory_order_release);
    guard.Begin.store(reinterpret_cast<uintptr_t>(begin), std::memory_order_release);
    return static_cast<int>(i);
  }
  return -1;
}

bool MappedRangeLost(int guard) {
  return guards[static_cast<size_t>(guard)].Lost.load(std::memory_order_acquire);
}

void UnguardMappedRange(int guard) {
  const std::lock_guard<std::mutex> lock(guardsMutex);
  TGuard& slot = guards[static_cast<size_t>(guard)];
  slot.Begin.store(0, std::memory_order_release);
  slot.End.store(0, std::memory_order_release);
  slot.Lost.store(false, std::memory_order_relaxed);
}
