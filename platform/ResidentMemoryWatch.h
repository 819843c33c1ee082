#pragma once
// A watch on the memory the process really uses (its resident set: the pages it has touched,
// not the address space it has reserved, which large tables reserve far ahead of need). For
// a command that runs on files nobody chose, such as a thumbnail of whatever lands in a
// downloads folder: past the limit the process stops instead of taking the machine's memory.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

// While the object lives, a thread of its own reads the resident size every couple of
// milliseconds; once it is above limitBytes, the thread writes message and a newline to
// standard error and ends the process at once with status 1 (no destructor runs, no file is
// flushed: the watched work must write its output only after the watch is gone).
// The destructor stops the thread.
class TResidentMemoryWatch {
 public:
  TResidentMemoryWatch(size_t limitBytes, std::string message);
  ~TResidentMemoryWatch();
  TResidentMemoryWatch(const TResidentMemoryWatch&) = delete;
  TResidentMemoryWatch& operator=(const TResidentMemoryWatch&) = delete;

  // How many times the thread has read the resident size and found it within the limit (a
  // test waits on it to know the watch has looked).
  unsigned long Reads() const { return reads_.load(std::memory_order_acquire); }

 private:
  void Watch();

  const size_t limitBytes_;
  const std::string message_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::atomic<unsigned long> reads_{0};
  std::thread thread_;
};

// The process's resident size in bytes (0 when the system does not say).
size_t ResidentBytes();
