#include "platform/ResidentMemoryWatch.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "platform/FileDescriptor.h"

namespace {

// Memory is touched at a few GB/s at most, so the limit is passed by a few MB before the
// watch sees it.
constexpr std::chrono::milliseconds kInterval{2};

}  // namespace

size_t ResidentBytes() {
  // /proc/self/statm: total and resident pages first. Read with plain calls, no allocation.
  const int file = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (file < 0) return 0;
  char text[128];
  const ssize_t n = ::read(file, text, sizeof text - 1);
  ::close(file);
  if (n <= 0) return 0;
  text[n] = 0;
  char* end = nullptr;
  std::strtoull(text, &end, 10);
  const unsigned long long pages = std::strtoull(end, nullptr, 10);
  return static_cast<size_t>(pages) * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

TResidentMemoryWatch::TResidentMemoryWatch(size_t limitBytes, std::string message)
    : limitBytes_(limitBytes), message_(std::move(message) + "\n"), thread_([this] { Watch(); }) {}

TResidentMemoryWatch::~TResidentMemoryWatch() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_one();
  thread_.join();
}

void TResidentMemoryWatch::Watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_.wait_for(lock, kInterval, [this] { return stopping_; })) {
    if (ResidentBytes() > limitBytes_) {
      // A standard error that stays full holds up the exit for a second at most.
      WriteAllBytes(STDERR_FILENO, message_.data(), message_.size(), 1000);
      ::_exit(1);
    }
    reads_.fetch_add(1, std::memory_order_release);
  }
}
