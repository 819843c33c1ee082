#pragma once
// What every reader does around its format's own reading: the start of a load (the first
// orientation, the store's counts reset), the end (bounds, then the de-duplication of the
// keys, from Edges or from the reader's own key blocks), reading a file through the one
// file-reading layer, and the faults that name the file and the place.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/EdgeSort.h"
#include "geometry/RecentEdgeKeys.h"
#include "geometry/Table.h"
#include "platform/FileBytes.h"

// The initial orientation of ModelMatrix, the store's counts at 0 (ResetStoreCounts) and no
// faces (StartFaces; a reader that keeps faces adds them with AddFace, FaceTable.h).
void StartModelLoad();

// A table's storage when a load starts, to put back before a reading of a changed file runs
// again, so that nothing an abandoned reading stored survives it.
template <typename T>
struct TTableBefore {
  TTable<T>& table;
  bool hadStorage = table.HasStorage();
  int64_t size = table.Size();

  void PutBack() const {
    if (!hadStorage) {
      table.Release();
    } else if (table.Size() != size) {
      table.Resize(size);
    }
  }
};

// Edge keys a quick road wrote in blocks of its own, in table order, for the de-duplication:
// the blocks lie in rooms, one a thread (TThreadKeyRooms), which the de-duplication may write
// over once it has read them.
struct TModelKeyBlocks {
  TPageBuffer Memory;
  std::vector<TKeySpan> Spans;
  std::vector<TKeyRoom> Rooms;
};

// A quick road's key blocks, written side by side on the pool: each thread puts the keys of
// its blocks one after another in a room of its own, reserved for the most keys all blocks can
// give (on huge pages for a large file, so only the pages the keys fill are backed, each a
// 2 MB fault instead of 512), and the blocks are read in their own order.
class TThreadKeyRooms {
 public:
  // blocks: how many; mostKeys: the most keys all of them can give.
  TThreadKeyRooms(int blocks, int64_t mostKeys);
  // Where the calling thread's next block writes its keys.
  TEdgeKey* Start(int block);
  // The recent keys of the block's thread (after Start), kept from block to block of the
  // thread: every key in it is in a block already, so any block may leave its repeats out.
  TWideRecentEdgeKeys& Recent(int block);
  // The block wrote keys up to end (from where Start gave).
  void End(int block, const TEdgeKey* end);
  // The spans in block order and the rooms, for FinishModelLoad.
  void HandOver(TModelKeyBlocks& blocks);

 private:
  int Mine();
  TPageBuffer memory_;
  int64_t room_;
  std::vector<int64_t> used_;  // keys in each thread's room
  std::vector<TKeySpan> spans_;
  std::vector<int> roomOf_;
  std::vector<std::unique_ptr<TWideRecentEdgeKeys>> recent_;
  std::atomic<int> next_{0};
  uint64_t generation_;
};

// ComputeBounds, then the de-duplication: of Edges (no blocks, or blocks without spans), or
// of the blocks' keys (EdgeCount
// set to their total, Edges given room for it; the blocks' memory goes back once they are
// read).
void FinishModelLoad(TModelKeyBlocks* blocks = nullptr);

// Reads the file's bytes (ReadWholeFile, with its errors) and calls read(data, size), as the
// OBJ reader reads a file: the result is that of one reading of the file as it stood. When
// another program cut or wrote the file while its mapped pages were read
// (TFileBytes::Changed), what the reading stored is put back and the file is read again from
// a copy of it as it is then; after four readings that all changed, "File changed while it
// was read" (kFileChangedWhileRead).
void ReadModelFileBytes(const std::string& path,
                        const std::function<void(const char* data, size_t size)>& read);
// Gives back the bytes ReadModelFileBytes is reading, for a quick road that has read all it
// needs of them and is about to grow the store's tables (their pages would otherwise stay
// with the process to its end); nothing for bytes of the caller's (ReadStlBytes, ...).
void ReleaseFileBytes();

// Raise EError with ModelFaultAtLineMessage / ModelFaultAtByteMessage (Messages.h).
[[noreturn]] void RaiseFaultAtLine(std::string_view path, int64_t line, std::string_view what);
[[noreturn]] void RaiseFaultAtByte(std::string_view path, uint64_t offset, std::string_view what);

// From this many bytes of a file on, the STL and PLY readers take their quick roads, where
// the file's layout allows them (tests set 0 for every file, or a size no file has).
inline constexpr int64_t kDefaultQuickMeshBytes = int64_t{1} << 16;
extern int64_t QuickMeshBytes;
// The ASCII STL quick road cuts the text into parts of about this many bytes (tests lower it).
inline constexpr int64_t kDefaultStlTextPartBytes = int64_t{1} << 20;
extern int64_t StlTextPartBytes;
// Back to program start: QuickMeshBytes and StlTextPartBytes at their defaults.
void ResetModelLoadState();
