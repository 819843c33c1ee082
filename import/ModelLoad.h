#pragma once
// What every reader does around its format's own reading: the start of a load (the first
// orientation, the store's counts reset), the end (bounds, then the de-duplication of the
// keys, from Edges or from the reader's own key blocks), reading a file through the one
// file-reading layer, and the faults that name the file and the place.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/EdgeSort.h"
#include "platform/FileBytes.h"

// The initial orientation of ModelMatrix and the store's counts at 0 (ResetStoreCounts).
void StartModelLoad();

// Edge keys a quick road wrote in blocks of its own, in table order, for the de-duplication.
struct TModelKeyBlocks {
  TPageBuffer Memory;
  std::vector<TKeySpan> Spans;
};

// ComputeBounds, then the de-duplication: of Edges (no blocks, or blocks without spans), or
// of the blocks' keys (EdgeCount
// set to their total, Edges given room for it; the blocks' memory goes back once they are
// read).
void FinishModelLoad(TModelKeyBlocks* blocks = nullptr);

// Reads the file's bytes (ReadWholeFile, with its errors) and calls read(data, size). When
// the file was cut shorter under its mapped pages while they were read, the whole reading
// runs again from a copy of the file as it is then.
template <typename TRead>
void ReadModelFileBytes(const std::string& path, TRead read) {
  for (TFileRead how = TFileRead::kMapWhereLarge;; how = TFileRead::kCopy) {
    TFileBytes file = ReadWholeFile(path, how);
    try {
      read(static_cast<const char*>(file.Data()), file.Size());
    } catch (...) {
      if (!file.Lost()) throw;
      continue;
    }
    if (!file.Lost()) return;
  }
}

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
