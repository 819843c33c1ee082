/*
 * Closes an owned descriptor at most once, and writes a buffer out through partial writes, signals
 * and a full pipe.
 */
#include "platform/FileDescriptor.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

TFileDescriptor::~TFileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

bool TFileDescriptor::Close() {
  const int fd = fd_;
  // Cleared even if the close fails, so the destructor cannot close a number since reused.
  fd_ = -1;
  return ::close(fd) == 0;
}

bool WriteAllBytes(int fd, const void* data, size_t size, int waitMilliseconds) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n > 0) {
      bytes += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd, POLLOUT, 0};
      const int polled = ::poll(&ready, 1, waitMilliseconds);
      // An error condition also wakes poll, and the next write reports it; a timeout (0) ends in
      // false.
      if (polled > 0 || (polled < 0 && errno == EINTR)) continue;
    }
    return false;
  }
  return true;
}
