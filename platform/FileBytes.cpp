#include "platform/FileBytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "platform/FileDescriptor.h"
#include "platform/MappedFileGuard.h"
#include "platform/Messages.h"
#include "platform/PageMemory.h"
#include "platform/ThreadPool.h"

size_t ParallelReadBytes = kDefaultParallelReadBytes;
size_t MappedReadBytes = kDefaultMappedReadBytes;
void (*FileMappedHook)(const std::string& path) = nullptr;
void (*FileOpenedHook)(const std::string& path) = nullptr;

void ResetFileReading() {
  ParallelReadBytes = kDefaultParallelReadBytes;
  MappedReadBytes = kDefaultMappedReadBytes;
  FileMappedHook = nullptr;
  FileOpenedHook = nullptr;
}

namespace {

long long Nanoseconds(const struct timespec& time) {
  return static_cast<long long>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// What tells one state of a file's bytes from the next: every write and every cut sets the
// modification time. (Not the change time: a rename over the file, a link or a chmod sets it
// too, and leaves the bytes as they were.)
bool SameState(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && Nanoseconds(a.st_mtim) == Nanoseconds(b.st_mtim);
}

// Memory comes in huge-page steps (kHugePageBytes), so that while a load takes huge pages
// (right after another, PageMemory.h) a large file is faulted in 2 MB at a time instead of
// 4 KB at a time; such a load is about a quarter faster on them.
constexpr size_t kSmallPage = 4096;

size_t RoundUp(size_t n, size_t step) {
  return (n + step - 1) / step * step;
}

// A file's bytes are all written, so from a quarter of a huge page on they take whole huge
// pages: one fault that clears 2 MB costs less than the faults of 64 small pages.
constexpr size_t kFileHugePagesFrom = kHugePageBytes / 8;

// The size to map for capacity bytes: whole huge pages from hugeFrom bytes on.
size_t MappingSize(size_t capacity, size_t hugeFrom = kHugePageBytes) {
  return RoundUp(capacity == 0 ? 1 : capacity, capacity >= hugeFrom ? kHugePageBytes : kSmallPage);
}

char* MapMemory(size_t size, bool hugePages = true, bool reserveOnly = false) {
  // A buffer reserved beyond what it fills is not counted against the system's commit limit;
  // only the pages it writes are ever backed.
  const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (reserveOnly ? MAP_NORESERVE : 0);
  void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  // Advice only.
  if (!hugePages) {
    ::madvise(memory, size, MADV_NOHUGEPAGE);
  } else if (size >= kHugePageBytes && HugePagesAtHand()) {
    ::madvise(memory, size, MADV_HUGEPAGE);
  }
  return static_cast<char*>(memory);
}

int ReadErrorCode(int error);

// A large file is read in parts side by side on the thread pool: each thread's reads fault in
// and clear its own pages and copy its own part, which one thread would otherwise do for the
// whole file in turn. The parts are whole huge pages, so no page is faulted by two threads.
// Returns how many bytes from the start were read: all `size` of them, or up to where a part
// met the end of a file that shrank. An error is raised as a read from the start would meet
// it: the error of the first part that failed, unless the file ended before that part.
size_t ReadInParts(int fd, char* data, size_t size) {
  const int threads = ThreadCount();
  if (threads <= 1 || size < ParallelReadBytes || size < 2 * kHugePageBytes) return 0;
  const size_t pages = (size + kHugePageBytes - 1) / kHugePageBytes;
  const int parts = static_cast<int>(std::min<size_t>(static_cast<size_t>(threads), pages));
  struct TPart {
    size_t Read = 0;
    int Error = 0;
  };
  std::vector<TPart> results(static_cast<size_t>(parts));
  ParallelFor(parts, [&](int part) {
    const auto [firstPage, endPage] = PartRange(static_cast<long long>(pages), parts, part);
    const size_t begin = static_cast<size_t>(firstPage) * kHugePageBytes;
    const size_t end = std::min(size, static_cast<size_t>(endPage) * kHugePageBytes);
    TPart& result = results[static_cast<size_t>(part)];
    while (begin + result.Read < end) {
      const size_t at = begin + result.Read;
      const ssize_t got = ::pread(fd, data + at, end - at, static_cast<off_t>(at));
      if (got == 0) return;  // the file ended early
      if (got < 0) {
        if (errno == EINTR) continue;
        result.Error = errno;
        return;
      }
      result.Read += static_cast<size_t>(got);
    }
  });
  size_t read = 0;
  for (int part = 0; part < parts; ++part) {
    const TPart& result = results[static_cast<size_t>(part)];
    const auto [firstPage, endPage] = PartRange(static_cast<long long>(pages), parts, part);
    const size_t begin = static_cast<size_t>(firstPage) * kHugePageBytes;
    const size_t end = std::min(size, static_cast<size_t>(endPage) * kHugePageBytes);
    read = begin + result.Read;
    if (result.Error != 0) RaiseInOutError(ReadErrorCode(result.Error));
    if (read < end) break;
  }
  // Bytes past a short part were read by later parts from a file that changed meanwhile;
  // they are read again from there on, as a read from the start would read them.
  return read;
}

bool FolderExists(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return true;  // the current folder
  const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
  struct stat info {};
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int OpenErrorCode(int error, const std::string& path) {
  switch (error) {
    case ENOENT:
      return FolderExists(path) ? 2 : 3;
    case ENOTDIR:
    case ENAMETOOLONG:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
      return 5;
    default:
      return error;
  }
}

int ReadErrorCode(int error) {
  switch (error) {
    case EIO:
      return 100;
    case EISDIR:
      return 5;
    default:
      return error;
  }
}

}  // namespace

TPageBuffer::TPageBuffer(size_t capacity)
    : data_(MapMemory(MappingSize(capacity))), capacity_(MappingSize(capacity)) {}

TPageBuffer::TPageBuffer(size_t capacity, TPages pages)
    : data_(MapMemory(MappingSize(capacity, pages == TPages::kSmall ? SIZE_MAX : kHugePageBytes),
                      pages != TPages::kSmall, pages != TPages::kHugeWhereLarge)),
      capacity_(MappingSize(capacity, pages == TPages::kSmall ? SIZE_MAX : kHugePageBytes)) {}

TPageBuffer::TPageBuffer(TPageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), capacity_(std::exchange(other.capacity_, 0)) {}

TPageBuffer& TPageBuffer::operator=(TPageBuffer&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

void TPageBuffer::ReleaseMemory(bool sideBySide) {
  if (sideBySide && data_ != nullptr) DiscardSideBySide(data_, data_ + capacity_);
  if (data_ != nullptr) {
    ::munmap(data_, capacity_);
    NotePagesGivenBack();
  }
  data_ = nullptr;
  capacity_ = 0;
}

TFileBytes::TFileBytes(TFileBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      discarded_(std::exchange(other.discarded_, 0)),
      guard_(std::exchange(other.guard_, -1)),
      path_(std::move(other.path_)),
      device_(other.device_),
      inode_(other.inode_),
      mappedSize_(other.mappedSize_),
      statedSize_(other.statedSize_),
      modified_(other.modified_),
      copyChanged_(other.copyChanged_),
      changeSeen_(other.changeSeen_.load(std::memory_order_relaxed)) {}

TFileBytes& TFileBytes::operator=(TFileBytes&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    discarded_ = std::exchange(other.discarded_, 0);
    guard_ = std::exchange(other.guard_, -1);
    path_ = std::move(other.path_);
    device_ = other.device_;
    inode_ = other.inode_;
    mappedSize_ = other.mappedSize_;
    statedSize_ = other.statedSize_;
    modified_ = other.modified_;
    copyChanged_ = other.copyChanged_;
    changeSeen_.store(other.changeSeen_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  }
  return *this;
}

bool TFileBytes::Lost() const {
  if (guard_ < 0) return false;
  if (MappedRangeLost(guard_)) return true;
  // A cut inside the last mapped page raises no signal: its bytes past the cut read as zeros.
  struct stat info {};
  if (::stat(path_.c_str(), &info) != 0) return false;  // gone by its name: the pages stay
  return info.st_dev == device_ && info.st_ino == inode_ &&
         static_cast<unsigned long long>(info.st_size) < mappedSize_;
}

bool TFileBytes::Changed() const {
  if (guard_ < 0) return copyChanged_;
  // Once seen, a change stays seen: parts of a reading may have been left undone for it.
  if (changeSeen_.load(std::memory_order_relaxed)) return true;
  bool changed = MappedRangeLost(guard_);
  struct stat info {};
  // Gone by its name, or another file under it: the pages stay as they were.
  if (!changed && ::stat(path_.c_str(), &info) == 0 && info.st_dev == device_ &&
      info.st_ino == inode_) {
    changed = info.st_size != statedSize_ || Nanoseconds(info.st_mtim) != modified_;
  }
  if (changed) changeSeen_.store(true, std::memory_order_relaxed);
  return changed;
}

void TFileBytes::Truncate(size_t size) {
  if (size < size_) size_ = size;
}

void TFileBytes::DiscardBefore(size_t offset) {
  if (offset > size_) offset = size_;
  const size_t end = offset / kHugePageBytes * kHugePageBytes;
  if (end <= discarded_) return;
  if (guard_ >= 0) {
    // Mapped file pages: zero pages in their place (dropping them would read the file again).
    // Where the system refuses (no room for one more mapping), the pages stay as they are.
    if (::mmap(data_ + discarded_, end - discarded_, PROT_READ | PROT_WRITE,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) {
      return;
    }
  } else {
    ::madvise(data_ + discarded_, end - discarded_, MADV_DONTNEED);
  }
  NotePagesGivenBack();
  discarded_ = end;
}

void TFileBytes::ReleaseMemory(bool sideBySide) {
  if (guard_ >= 0) UnguardMappedRange(guard_);
  if (sideBySide && data_ != nullptr) DiscardSideBySide(data_ + discarded_, data_ + size_);
  if (data_ != nullptr) {
    ::munmap(data_, capacity_);
    NotePagesGivenBack();
  }
  data_ = nullptr;
  size_ = capacity_ = discarded_ = mappedSize_ = 0;
  guard_ = -1;
  path_.clear();
}

// Maps the file's bytes copy-on-write at the start of a reservation of zero pages
// (ReservePages: 2 MiB aligned, so large pages of the file can be mapped whole; the bytes past
// the end read as zeros, as in a copy), guarded against the file being cut shorter. Returns
// false, with nothing mapped, when the system will not map the file.
bool MapFilePages(int fd, const std::string& path, const struct stat& info, TFileBytes& bytes) {
  const auto size = static_cast<size_t>(info.st_size);
  TPageSpan span = ReservePages(size + 1);
  if (span.Base == nullptr) return false;
  char* const data = static_cast<char*>(span.Base);
  const size_t mapped = RoundUp(size, kSmallPage);
  int guard = -1;
  if (::mmap(data, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0) == MAP_FAILED ||
      (guard = GuardMappedRange(data, mapped)) < 0) {
    ReleasePages(span);
    return false;
  }
  bytes.data_ = data;
  bytes.size_ = size;
  bytes.capacity_ = span.Bytes;
  bytes.guard_ = guard;
  bytes.path_ = path;
  bytes.device_ = info.st_dev;
  bytes.inode_ = info.st_ino;
  bytes.mappedSize_ = size;
  bytes.statedSize_ = static_cast<long long>(info.st_size);
  bytes.modified_ = Nanoseconds(info.st_mtim);
  return true;
}

void TFileBytes::Reserve(size_t capacity) {
  if (data_ != nullptr && capacity <= capacity_) return;
  const size_t size = MappingSize(capacity, kFileHugePagesFrom);
  if (data_ == nullptr) {
    data_ = MapMemory(size);
  } else {
    void* grown = ::mremap(data_, capacity_, size, MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<char*>(grown);
    if (size >= kHugePageBytes && HugePagesAtHand()) ::madvise(data_, size, MADV_HUGEPAGE);
  }
  capacity_ = size;
}

TFileBytes ReadWholeFile(const std::string& path, TFileRead how) {
  if (path.empty()) RaiseInOutError(123);
  // O_NONBLOCK keeps a FIFO without a writer from blocking the open; regular files ignore it.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) RaiseInOutError(OpenErrorCode(errno, path));
  const TFileDescriptor file(fd);

  struct stat info {};
  if (::fstat(file.Get(), &info) != 0) RaiseInOutError(ReadErrorCode(errno));
  if (S_ISDIR(info.st_mode)) RaiseInOutError(5);
  // Only regular files have an end: a device such as /dev/zero would be read until memory
  // runs out, and a pipe could block the window thread for good.
  if (!S_ISREG(info.st_mode)) RaiseInOutError(5);

  if (FileOpenedHook != nullptr) FileOpenedHook(path);
  TFileBytes bytes;
  const auto statedSize = static_cast<size_t>(info.st_size);
  if (how == TFileRead::kMapWhereLarge && statedSize > 0 && statedSize >= MappedReadBytes &&
      MapFilePages(file.Get(), path, info, bytes)) {
    if (FileMappedHook != nullptr) FileMappedHook(path);
    return bytes;
  }
  // One byte more than the size, so a file that has grown since fstat is noticed at once.
  bytes.Reserve(static_cast<size_t>(info.st_size) + 1);
  bytes.size_ = ReadInParts(file.Get(), bytes.data_, static_cast<size_t>(info.st_size));
  // From where the parts ended (or the start), to the end, whatever the stated size was.
  for (;;) {
    if (bytes.size_ == bytes.capacity_) bytes.Reserve(bytes.capacity_ * 2);
    const ssize_t got = ::pread(file.Get(), bytes.data_ + bytes.size_,
                                bytes.capacity_ - bytes.size_, static_cast<off_t>(bytes.size_));
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      RaiseInOutError(ReadErrorCode(errno));
    }
    bytes.size_ += static_cast<size_t>(got);
  }
  struct stat after {};
  bytes.copyChanged_ = ::fstat(file.Get(), &after) != 0 || !SameState(info, after);
  return bytes;
}
