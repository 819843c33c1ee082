#pragma once
// Reading a whole file into memory, with the operating system's errors mapped to the
// run-time error codes of the system's messages (Messages.h):
//   empty path -> 123 ("I/O error 123", nothing is opened);
//   ENOENT with an existing folder -> 2; ENOENT of the folder, ENOTDIR, ENAMETOOLONG -> 3;
//   EMFILE, ENFILE -> 4; EACCES, EPERM, EISDIR (a folder given as the file) -> 5;
//   a file that is not a regular file (a device, a pipe, a socket) -> 5, since such a file
//   may never end or may block;
//   EIO during reading -> 100; any other errno e -> "I/O error e".
// The file is opened read-only and is closed on every path, before the call returns. A file
// that grows, shrinks or is written while it is read yields the bytes that were read, and the
// bytes say so (TFileBytes::Changed); nothing crashes.
//
// A large regular file (MappedReadBytes and more) is not copied: its pages, which the system
// holds in memory for the file anyway, are mapped copy-on-write, so reading it costs no fresh
// memory and no copy (both dominate reading a large file otherwise). A file cut shorter by
// another program while its pages are mapped reads as zeros from where it was cut, and the
// bytes say so (TFileBytes::Lost, MappedFileGuard.h): the reader then reads it again with
// TFileRead::kCopy. Every other file, and a file the system will not map, is copied into
// memory of its own.

#include <atomic>
#include <cstddef>
#include <string>

class TFileBytes;
struct stat;
enum class TFileRead { kMapWhereLarge, kCopy };
TFileBytes ReadWholeFile(const std::string& path, TFileRead how = TFileRead::kMapWhereLarge);

// From this many bytes on, a regular file's pages are mapped (kMapWhereLarge).
inline constexpr size_t kDefaultMappedReadBytes = size_t{4} << 20;
extern size_t MappedReadBytes;
// For tests: called with the path once a file's pages are mapped, before the bytes are
// handed over, so a test can change the file under the mapping. Null by default.
extern void (*FileMappedHook)(const std::string& path);
// For tests: called with the path once the file is open and its size taken, before its bytes
// are mapped or read, so a test can change the file between the two. Null by default.
extern void (*FileOpenedHook)(const std::string& path);
// Puts MappedReadBytes, ParallelReadBytes and both hooks back as at program start.
void ResetFileReading();

// From this many bytes on, with more than one thread (ThreadPool.h), a file is read in parts
// side by side; the bytes and errors are those of one read from the start. Tests lower it.
inline constexpr size_t kDefaultParallelReadBytes = size_t{8} << 20;
extern size_t ParallelReadBytes;

// Zero-filled memory of its own for a buffer sized for the worst case: anonymous pages, huge
// pages from 2 MB on, and only the pages written are ever backed, so an unused tail costs
// nothing. Raises std::bad_alloc when the system has no room. Move-only.
class TPageBuffer {
 public:
  TPageBuffer() = default;
  explicit TPageBuffer(size_t capacity);
  // kSmall: small pages only, for a buffer written sparsely, at places far apart, where each
  // huge page touched would back 2 MB for a few bytes. kHugeReservedOnly: huge pages for a
  // buffer reserved far beyond what it will fill, written from its start. Both are reserved
  // without counting them against the system's commit limit.
  enum class TPages { kHugeWhereLarge, kSmall, kHugeReservedOnly };
  TPageBuffer(size_t capacity, TPages pages);
  TPageBuffer(TPageBuffer&& other) noexcept;
  TPageBuffer& operator=(TPageBuffer&& other) noexcept;
  TPageBuffer(const TPageBuffer&) = delete;
  TPageBuffer& operator=(const TPageBuffer&) = delete;
  ~TPageBuffer() { ReleaseMemory(false); }  // on its own thread, as TTable's

  char* Data() { return data_; }
  const char* Data() const { return data_; }
  // At least the capacity asked for.
  size_t Capacity() const { return capacity_; }
  // Gives the memory back, its pages side by side (DiscardSideBySide, PageMemory.h).
  void Release() { ReleaseMemory(true); }

 private:
  void ReleaseMemory(bool sideBySide);
  char* data_ = nullptr;
  size_t capacity_ = 0;
};

// A file's bytes in memory of their own (anonymous pages, huge pages where the system has
// them, so that faulting in a large file costs little). Move-only; released with the object.
class TFileBytes {
 public:
  TFileBytes() = default;
  TFileBytes(TFileBytes&& other) noexcept;
  TFileBytes& operator=(TFileBytes&& other) noexcept;
  TFileBytes(const TFileBytes&) = delete;
  TFileBytes& operator=(const TFileBytes&) = delete;
  ~TFileBytes() { ReleaseMemory(false); }  // on its own thread, as TTable's

  char* Data() { return data_; }
  const char* Data() const { return data_; }
  size_t Size() const { return size_; }

  // Whether the bytes are the file's mapped pages and the file was cut shorter since they
  // were mapped: some bytes may then read as zeros instead of the file's. Always false for
  // copies. (A file replaced by another under its name keeps the mapped pages intact.)
  bool Lost() const;
  // Whether the bytes may not be those of one state of the file: a copy whose file changed
  // (size or modification time) while it was read; mapped pages whose file changed since
  // they were mapped, since pages not yet read show the file as it is when they are (a file
  // replaced under its name by a rename keeps the mapped pages as they were). Once true, it
  // stays true. Safe on any thread.
  bool Changed() const;

  // Keeps the first size bytes (size <= Size()).
  void Truncate(size_t size);
  // Gives the memory of the bytes before offset back to the system; reading them afterwards
  // yields zeros. For a reader that has passed them for good.
  void DiscardBefore(size_t offset);
  // Gives the memory back, its pages side by side (DiscardSideBySide, PageMemory.h).
  void Release() { ReleaseMemory(true); }

 private:
  void ReleaseMemory(bool sideBySide);
  friend TFileBytes ReadWholeFile(const std::string& path, TFileRead how);
  friend bool MapFilePages(int fd, const std::string& path, const struct stat& info,
                           TFileBytes& bytes);
  // Grows the memory to at least capacity bytes, keeping the bytes held.
  void Reserve(size_t capacity);

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;   // bytes mapped
  size_t discarded_ = 0;  // bytes at the start already given back
  int guard_ = -1;        // the guard of mapped file pages (MappedFileGuard.h), else -1
  // Of mapped file pages: the file, and its size when it was mapped.
  std::string path_;
  unsigned long long device_ = 0, inode_ = 0;
  size_t mappedSize_ = 0;
  // The file's size and modification time when its reading started (mapped pages), whether
  // a copy's file changed while it was read, and whether a change was seen (mapped pages).
  long long statedSize_ = 0, modified_ = 0;
  bool copyChanged_ = false;
  mutable std::atomic<bool> changeSeen_{false};
};
