/*
 * Brackets a reader's work: StartModelLoad resets the shared store, the reader fills it, and
 * FinishModelLoad computes bounds and removes duplicate edges. Readers working in parallel collect
 * keys through TThreadKeyRooms, calling Start, then End for each block and HandOver once all are
 * done. ReadModelFileBytes runs a reader over a file's bytes and repeats it from the saved store
 * state if the file changed meanwhile.
 */
#include "import/ModelLoad.h"

#include <algorithm>

#include "geometry/AffineMatrix.h"
#include "geometry/FaceTable.h"
#include "geometry/ModelStore.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/PageMemory.h"
#include "platform/ThreadPool.h"

int64_t QuickMeshBytes = kDefaultQuickMeshBytes;
int64_t StlTextPartBytes = kDefaultStlTextPartBytes;

void StartModelLoad() {
  WatchHugePagesAnew();
  ResetDiagonal(ModelMatrix);
  TurnToFirstOrientation(ModelMatrix);
  ResetStoreCounts();
  StartFaces();
}

namespace {

// From this many keys on, a quick road's rooms are reserved on huge pages.
constexpr int64_t kHugeRoomsFromKeys = int64_t{1} << 19;
// Incremented before use, so the first object gets 1 and a thread's initial 0 matches none.
std::atomic<uint64_t> RoomGenerations{0};

}  // namespace

TThreadKeyRooms::TThreadKeyRooms(int blocks, int64_t mostKeys)
    : room_(std::max<int64_t>(mostKeys, 1)),
      used_(static_cast<size_t>(ThreadCount()), 0),
      spans_(static_cast<size_t>(blocks), TKeySpan{nullptr, 0}),
      roomOf_(static_cast<size_t>(blocks), 0),
      recent_(used_.size()),
      generation_(++RoomGenerations) {
  // Sized here and not in the initializer list, because memory_ is declared before room_ and
  // used_, which give its size.
  memory_ = TPageBuffer(used_.size() * static_cast<size_t>(room_) * sizeof(TEdgeKey),
                        mostKeys >= kHugeRoomsFromKeys ? TPageBuffer::TPages::kHugeReservedOnly
                                                       : TPageBuffer::TPages::kSmall);
}

// Gives the calling thread its room number, taken from next_ on its first call for this object.
// The thread_local pair outlives the object, so the generation tells a number left from an earlier
// object from a current one.
int TThreadKeyRooms::Mine() {
  thread_local uint64_t generation = 0;
  thread_local int index = -1;
  if (generation != generation_) {
    generation = generation_;
    index = next_.fetch_add(1);
  }
  // There are only as many rooms as ThreadCount() gave; a further thread would write past the
  // memory.
  if (index >= static_cast<int>(used_.size())) throw std::bad_alloc();
  return index;
}

// The block begins behind the keys its thread has already ended: with room_ 100, thread 2 and 30
// keys used, at key 230. used_ moves only in End, so a thread must end one block before starting
// its next.
TEdgeKey* TThreadKeyRooms::Start(int block) {
  const int mine = Mine();
  roomOf_[static_cast<size_t>(block)] = mine;
  return reinterpret_cast<TEdgeKey*>(memory_.Data()) + mine * room_ +
         used_[static_cast<size_t>(mine)];
}

TWideRecentEdgeKeys& TThreadKeyRooms::Recent(int block) {
  std::unique_ptr<TWideRecentEdgeKeys>& recent =
      recent_[static_cast<size_t>(roomOf_[static_cast<size_t>(block)])];
  if (!recent) recent = std::make_unique<TWideRecentEdgeKeys>();
  return *recent;
}

void TThreadKeyRooms::End(int block, const TEdgeKey* end) {
  const int mine = roomOf_[static_cast<size_t>(block)];
  TEdgeKey* const begin =
      reinterpret_cast<TEdgeKey*>(memory_.Data()) + mine * room_ + used_[static_cast<size_t>(mine)];
  spans_[static_cast<size_t>(block)] = {begin, end - begin};
  used_[static_cast<size_t>(mine)] += end - begin;
}

void TThreadKeyRooms::HandOver(TModelKeyBlocks& blocks) {
  auto* const keys = reinterpret_cast<TEdgeKey*>(memory_.Data());
  // Takes the spans and memory out of this object, so it must follow the last End.
  blocks.Spans = std::move(spans_);
  blocks.Rooms.clear();
  for (size_t thread = 0; thread < used_.size(); ++thread) {
    blocks.Rooms.push_back({keys + static_cast<int64_t>(thread) * room_, used_[thread], room_});
  }
  blocks.Memory = std::move(memory_);
}

void FinishModelLoad(TModelKeyBlocks* blocks) {
  ComputeBounds();
  FinishFaces();
  if (blocks == nullptr || blocks->Spans.empty()) {
    RemoveDuplicateEdges();
    return;
  }
  int64_t total = 0;
  for (const TKeySpan& span : blocks->Spans) total += span.Count;
  // Edges gets only room here; the keys still lie in the blocks, whose memory the callback below
  // releases.
  MakeRoomForEdges(total);
  EdgeCount = static_cast<int32_t>(total);
  if (total == 0) return;
  RemoveDuplicateEdgesInSpans(
      blocks->Spans, [blocks] { blocks->Memory.Release(); }, blocks->Rooms);
}

namespace {

// The release of the bytes ReadModelFileBytes is reading, while it reads them.
std::function<void()> FileBytesRelease;

// The readings of one file a load makes at most.
constexpr int kMostReadings = 4;

// What the store holds when a load starts: put back before a reading runs again, so that
// nothing an abandoned reading stored survives it.
struct TStoreBefore {
  // Keeps the tables' sizes, not their elements; the bounds are kept by value.
  TTableBefore<float> vertices{Vertices};
  TTableBefore<TEdgeKey> edges{Edges};
  float bounds[6] = {XMin, XMax, YMin, YMax, ZMin, ZMax};

  void PutBack() const {
    vertices.PutBack();
    edges.PutBack();
    XMin = bounds[0], XMax = bounds[1], YMin = bounds[2];
    YMax = bounds[3], ZMin = bounds[4], ZMax = bounds[5];
  }
};

}  // namespace

void ReadModelFileBytes(const std::string& path,
                        const std::function<void(const char* data, size_t size)>& read) {
  // Taken once, outside the loop, so every retry starts from the state before the first reading.
  const TStoreBefore before;
  for (int readings = 1;; ++readings) {
    if (readings > 1) before.PutBack();
    TFileBytes file =
        ReadWholeFile(path, readings == 1 ? TFileRead::kMapWhereLarge : TFileRead::kCopy);
    bool changed = file.Changed();
    if (!changed) {
      // Changed is asked before Release and its answer kept, so a change seen by then still counts
      // once the bytes are gone.
      FileBytesRelease = [&file, &changed] {
        changed = changed || file.Changed();
        file.Release();
      };
      try {
        read(static_cast<const char*>(file.Data()), file.Size());
      } catch (...) {
        // A fault met in bytes that changed under the reading is no fault of the file's.
        FileBytesRelease = nullptr;
        if (!changed && !file.Changed()) throw;
        changed = true;
      }
      // The hook refers to this pass's locals and must be emptied before they end.
      FileBytesRelease = nullptr;
      changed = changed || file.Changed();
      if (!changed) return;
    }
    // Reached only when the fourth reading changed too: the store is put back and reset, so no
    // partial model remains behind the error.
    if (readings == kMostReadings) {
      before.PutBack();
      StartModelLoad();
      RaiseError(kFileChangedWhileRead);
    }
  }
}

void ReleaseFileBytes() {
  if (FileBytesRelease) FileBytesRelease();
}

void RaiseFaultAtLine(std::string_view path, int64_t line, std::string_view what) {
  throw EError(ModelFaultAtLineMessage(path, line, what));
}

void RaiseFaultAtByte(std::string_view path, uint64_t offset, std::string_view what) {
  throw EError(ModelFaultAtByteMessage(path, offset, what));
}

void ResetModelLoadState() {
  QuickMeshBytes = kDefaultQuickMeshBytes;
  StlTextPartBytes = kDefaultStlTextPartBytes;
}
