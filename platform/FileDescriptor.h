#pragma once
// A file descriptor's owner, and the one loop that writes a whole buffer to a descriptor.

#include <cstddef>

// Closes the descriptor (when not negative) however its owner's scope ends; Close() closes it
// first and tells whether that went well, which a writer must check (a full disk may be told
// only then).
class TFileDescriptor {
 public:
  explicit TFileDescriptor(int fd) : fd_(fd) {}
  ~TFileDescriptor();
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  int Get() const { return fd_; }
  bool Close();

 private:
  int fd_;
};

// Writes all size bytes to fd; false when a write fails. A write that a signal cut short goes
// on, and a descriptor someone left non-blocking (a shared standard output) is waited on
// instead of failing, for at most waitMilliseconds at a time (-1: as long as it takes).
// Allocates nothing, so a thread may use it on its way out of the process.
bool WriteAllBytes(int fd, const void* bytes, size_t size, int waitMilliseconds = -1);
