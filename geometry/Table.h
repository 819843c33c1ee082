#pragma once
// A growable table of trivially copyable entries, the storage of the model store and of
// the scratch of its passes.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/PageMemory.h"

// A growable table. It has no storage until first allocated; growth never drops data and
// costs amortised constant time per append. From 2 MiB on a table lives on page memory
// (platform/PageMemory.h): huge pages, and address space reserved ahead, so growth stays in
// place and only the pages written are backed. Smaller tables, and any table when the system
// gives no such memory, live on the heap. Out of memory raises std::bad_alloc and leaves the
// table as it was.
template <typename T>
class TTable {
 public:
  TTable() = default;
  TTable(const TTable&) = delete;
  TTable& operator=(const TTable&) = delete;
  // The pool may be gone at the program's end: the destructor releases on its own thread.
  ~TTable() { ReleaseStorage(false); }

  bool HasStorage() const { return data_ != nullptr; }
  int64_t Size() const { return size_; }
  T* Data() { return data_; }
  const T* Data() const { return data_; }
  T& operator[](int64_t i) { return data_[i]; }
  const T& operator[](int64_t i) const { return data_[i]; }

  // Gives the table exactly n entries; existing entries stay, new ones are zero.
  void Resize(int64_t n);
  // Makes room for at least n entries, growing geometrically; new entries are zero.
  void Reserve(int64_t n) {
    if (n > size_) Grow(n);
  }
  // As Reserve, but the new entries are left unset (not zeroed): for a table whose entries
  // past its count are never read, so an append writes each new page once instead of
  // zeroing it first.
  void ReserveForAppend(int64_t n) {
    if (n > size_) Grow(n, false);
  }
  // Gives the storage back to the system (its pages side by side, DiscardSideBySide).
  void Release() { ReleaseStorage(true); }
  // Trades storage and entries with other; nothing is copied.
  void SwapWith(TTable& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(pages_, other.pages_);
    std::swap(writtenEnd_, other.writtenEnd_);
  }

 private:
  void Grow(int64_t n, bool zeroNew = true);
  // Exactly n entries; on page memory growing to n, or where the system has no room for
  // that, to as many as it gives from least (> size_) on.
  void Reallocate(int64_t n, bool zeroNew, int64_t least = 0);
  void ReallocateOnPages(int64_t n, bool zeroNew, int64_t least);
  void ReleaseStorage(bool sideBySide);
  T* data_ = nullptr;
  int64_t size_ = 0;
  // Page memory, when the table lives there. Entries from writtenEnd_ on were never part of
  // the table since their pages were last backed, so they read as zero.
  TPageSpan pages_;
  int64_t writtenEnd_ = 0;
};

template <typename T>
void TTable<T>::Resize(int64_t n) {
  Reallocate(n, true);
}

template <typename T>
void TTable<T>::Reallocate(int64_t n, bool zeroNew, int64_t least) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (n < 0) n = 0;
  if (n == size_) return;
  if (n == 0) {
    Release();
    return;
  }
  if (static_cast<uint64_t>(n) > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
  const size_t bytes = static_cast<size_t>(n) * sizeof(T);
  if (pages_.Base != nullptr) {
    ReallocateOnPages(n, zeroNew, least);
    return;
  }
  if (bytes >= kHugePageBytes) {
    TPageSpan fresh = ReservePages(bytes);
    if (fresh.Base != nullptr) {
      // The heap part is below 2 MiB: one short copy, and the rest is fresh zero pages.
      const int64_t kept = n < size_ ? n : size_;
      if (kept > 0) std::memcpy(fresh.Base, data_, static_cast<size_t>(kept) * sizeof(T));
      std::free(data_);
      pages_ = fresh;
      data_ = static_cast<T*>(fresh.Base);
      size_ = n;
      writtenEnd_ = n;
      return;
    }
  }
  if (data_ == nullptr && zeroNew) {
    // A first allocation zero-filled by calloc: large blocks come as fresh zero pages that
    // are touched only when written, instead of being cleared here.
    void* fresh = std::calloc(static_cast<size_t>(n), sizeof(T));
    if (fresh == nullptr) throw std::bad_alloc();
    data_ = static_cast<T*>(fresh);
    size_ = n;
    return;
  }
  // realloc lets a large table grow by remapping its pages instead of copying them.
  void* grown = std::realloc(data_, bytes);
  if (grown == nullptr) throw std::bad_alloc();
  data_ = static_cast<T*>(grown);
  if (zeroNew && n > size_) {
    std::memset(data_ + size_, 0, static_cast<size_t>(n - size_) * sizeof(T));
  }
  size_ = n;
}

template <typename T>
void TTable<T>::ReallocateOnPages(int64_t n, bool zeroNew, int64_t least) {
  const size_t bytes = static_cast<size_t>(n) * sizeof(T);
  const size_t leastBytes = least > size_ && least < n ? static_cast<size_t>(least) * sizeof(T) : 0;
  if (!GrowPages(pages_, bytes, leastBytes)) throw std::bad_alloc();
  data_ = static_cast<T*>(pages_.Base);
  // A smaller step where the system had no room for all of n.
  if (n > size_) n = std::min<int64_t>(n, static_cast<int64_t>(pages_.Bytes / sizeof(T)));
  if (n < size_) {
    // Whole pages past the new end go back to the system and read as zero again.
    const auto boundary = static_cast<int64_t>(DiscardPagesFrom(pages_, bytes) / sizeof(T));
    if (writtenEnd_ > boundary) writtenEnd_ = boundary;
  } else if (zeroNew && size_ < writtenEnd_) {
    // Only entries that were written before need clearing; the rest read as zero.
    const int64_t end = n < writtenEnd_ ? n : writtenEnd_;
    std::memset(data_ + size_, 0, static_cast<size_t>(end - size_) * sizeof(T));
  }
  size_ = n;
  if (writtenEnd_ < n) writtenEnd_ = n;
}

template <typename T>
void TTable<T>::Grow(int64_t n, bool zeroNew) {
  int64_t target = size_ < 1 ? 1 : size_;
  while (target < n) target *= 2;
  // Down to the need where the system has no room for the doubled table.
  Reallocate(target, zeroNew, n);
}

template <typename T>
void TTable<T>::ReleaseStorage(bool sideBySide) {
  if (pages_.Base != nullptr) {
    if (sideBySide) {
      char* const base = static_cast<char*>(pages_.Base);
      DiscardSideBySide(base, base + static_cast<size_t>(writtenEnd_) * sizeof(T));
    }
    ReleasePages(pages_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  size_ = 0;
  writtenEnd_ = 0;
}
