#pragma once
// Reading a whole file into memory, with the operating system's errors mapped to the
// run-time error codes of the system's messages (Messages.h):
//   empty path -> 123 ("I/O error 123", nothing is opened);
//   ENOENT with an existing folder -> 2; ENOENT of the folder, ENOTDIR, ENAMETOOLONG -> 3;
//   EMFILE, ENFILE -> 4; EACCES, EPERM, EISDIR (a folder given as the file) -> 5;
//   a file that is not a regular file (a device, a pipe, a socket) -> 5, since such a file
//   may never end or may block;
//   EIO during reading -> 100; any other errno e -> "I/O error e".
// The file is opened read-only and is closed on every path. A file that grows or shrinks
// while it is read yields the bytes that were read; nothing crashes. The file itself is
// never mapped (a file that shrinks under a mapping kills the process).

#include <cstddef>
#include <string>

class TFileBytes;
TFileBytes ReadWholeFile(const std::string& path);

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
  ~TPageBuffer() { Release(); }

  char* Data() { return data_; }
  const char* Data() const { return data_; }
  // At least the capacity asked for.
  size_t Capacity() const { return capacity_; }
  void Release();

 private:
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
  ~TFileBytes() { Release(); }

  char* Data() { return data_; }
  const char* Data() const { return data_; }
  size_t Size() const { return size_; }

  // Keeps the first size bytes (size <= Size()).
  void Truncate(size_t size);
  // Gives the memory of the bytes before offset back to the system; reading them afterwards
  // yields zeros. For a reader that has passed them for good.
  void DiscardBefore(size_t offset);
  void Release();

 private:
  friend TFileBytes ReadWholeFile(const std::string& path);
  // Grows the memory to at least capacity bytes, keeping the bytes held.
  void Reserve(size_t capacity);

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;   // bytes mapped
  size_t discarded_ = 0;  // bytes at the start already given back
};
