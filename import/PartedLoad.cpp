#include "import/PartedLoad.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "geometry/EdgeKey.h"
#include "geometry/FaceTable.h"
#include "geometry/ModelStore.h"
#include "geometry/RecentEdgeKeys.h"
#include "import/GeneralRecordRoad.h"
#include "platform/PageMemory.h"
#include "platform/ThreadPool.h"

int64_t ParallelLoadBytes = kDefaultParallelLoadBytes;
int64_t ParallelLoadPartBytes = kDefaultParallelLoadPartBytes;

namespace {

using namespace record_passes;

// From this many bytes of text on, the parts' key rooms are on huge pages.
constexpr int64_t kHugeKeyRoomsFrom = int64_t{4} << 20;
// Huge pages, when a load takes them, are watched (FaultInHugePage) for texts below this. A
// larger load needs more memory than the small free blocks hold, so small pages would mostly
// be fetched blocks too, and at 512 faults a block they cost more than the fetched huge pages
// (measured on the 1 GB model right after another load: 0.65 s watched against 0.40 s with
// every huge page kept, a third of them fetched).
constexpr int64_t kWatchHugePagesBelow = int64_t{256} << 20;

// At most this many parts, however large the text.
constexpr int64_t kMostParts = 4096;

// One part of the text: the lines that begin in [begin, end) (byte offsets; end just after a
// line feed, or the text's end), whose kinds and lengths stand at offset begin of the tables
// (on small pages, so each part backs only the pages its lines fill).
struct TPart {
  int64_t begin = 0;
  int64_t end = 0;
  TSweep sweep;
  int64_t vertexBase = 0;  // vertex records of the parts before it
  // Its edge keys, where its thread's room goes on, with the rest of that room.
  TEdgeKey* keys = nullptr;
  int64_t keyRoom = 0;
  int64_t keyCount = 0;
  int64_t offeredKeys = 0;  // with the repeats it left out (TRecentEdgeKeys)
  // The number count of its last record read on the general road; -1 when it read none.
  int32_t lastNumberCount = -1;
  std::atomic<bool> done{false};  // its pass ended; stored tells how
  bool stored = false;            // its records stored without fault
};

// A part's records as the store would take them: its vertices straight into their place in
// Vertices, its edge keys into its block, less the repeats recent finds (none left out when it
// is null). Stored vertices are those of the parts before and those of this one so far, as the
// one-thread pass counts them. When watched, the huge pages of its thread's key room are
// watched as the keys enter them (FaultInHugePage), while huge pages are at hand.
class TPartSink {
 public:
  TPartSink(TPart& part, float* vertices, TRecordNumbers& numbers, TRecentEdgeKeys* recent,
            bool watched)
      : part_(part),
        vertices_(vertices + 3 * part.vertexBase),
        base_(static_cast<int32_t>(part.vertexBase)),
        numbers_(numbers),
        recent_(recent) {
    if (watched && HugePagesAtHand()) {
      // The first huge page the keys have not entered yet.
      const auto at = reinterpret_cast<uintptr_t>(part.keys);
      nextPage_ =
          reinterpret_cast<char*>((at + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes);
    }
  }

  void Vertex(float x, float y, float z) {
    float* slot = vertices_ + 3 * static_cast<int64_t>(stored_);
    slot[0] = x;
    slot[1] = y;
    slot[2] = z;
    ++stored_;
  }
  // Loads that keep faces never run in parts (LoadInParts), so the kind is not needed.
  void Loop(const int32_t* v, int32_t k, uint8_t /*kind*/) {
    if (k == 3) [[likely]] {
      LoopOf<3>(v);
    } else if (k > 0) {
      LoopOf<0>(v, k);
    }
  }
  void Edge(int32_t a, int32_t b) {
    const int32_t stored = StoredVertices();
    if ((a | b) < 0 || a >= stored || b >= stored) return;
    Room(1);
    part_.keys[part_.keyCount++] = MakeEdgeKey(a, b);
    ++part_.offeredKeys;
  }
  void LoopNumbers(const float* /*n*/, int32_t /*k*/, uint8_t /*kind*/) {}
  int32_t StoredVertices() const { return base_ + stored_; }
  const char* ReadGeneral(const char* p, const char* end, bool slashReferences) {
    return GeneralReadFileRecord(p, end, slashReferences, numbers_);
  }
  const float* Numbers() const { return numbers_.numbers.data(); }
  int32_t NumberCount() const { return numbers_.count; }

 private:
  // The room is never short (MostKeys); if it were, the part would be stored again on the
  // one-thread road.
  void Room(int64_t more) {
    if (part_.keyCount + more > part_.keyRoom) [[unlikely]]
      throw std::bad_alloc();
    char* const end = reinterpret_cast<char*>(part_.keys + part_.keyCount + more);
    if (end > nextPage_) [[unlikely]]
      EnterPages(end);
  }
  void EnterPages(char* end) {
    while (nextPage_ < end) {
      if (!HugePagesAtHand() || !FaultInHugePage(nextPage_)) {
        nextPage_ = kNotWatched;
        return;
      }
      nextPage_ += kHugePageBytes;
    }
  }
  // As AddEdgeLoop: all keys at once when every number names a stored vertex, else edge by
  // edge. kCount is k when it is known here (a triangle), else 0.
  template <int32_t kCount>
  void LoopOf(const int32_t* v, int32_t k = kCount) {
    const uint32_t stored = static_cast<uint32_t>(StoredVertices());
    bool named = true;
    for (int32_t j = 0; j < k; ++j) named &= static_cast<uint32_t>(v[j]) < stored;
    if (named) [[likely]] {
      Room(k);
      TEdgeKey* const at = part_.keys + part_.keyCount;
      part_.offeredKeys += k;
      if (recent_ == nullptr) {
        WriteLoopKeys(v, k, at);
        part_.keyCount += k;
        return;
      }
      // The keys in WriteLoopKeys's order.
      TEdgeKey* out = at;
      for (int32_t j = 1; j < k; ++j) recent_->Offer(MakeEdgeKey(v[j - 1], v[j]), out);
      recent_->Offer(MakeEdgeKey(v[0], v[k - 1]), out);
      part_.keyCount += out - at;
      return;
    }
    for (int32_t j = 1; j < k; ++j) Edge(v[j - 1], v[j]);
    Edge(v[0], v[k - 1]);
  }

  static inline char* const kNotWatched = reinterpret_cast<char*>(UINTPTR_MAX);

  TPart& part_;
  float* vertices_;
  int32_t base_;
  int32_t stored_ = 0;
  TRecordNumbers& numbers_;
  TRecentEdgeKeys* recent_;
  char* nextPage_ = kNotWatched;
};

// Appends the parts of [from, end) of the text, cut just after line feeds.
void CutIntoParts(const TTextSource& text, int64_t from, std::deque<TPart>& parts) {
  const int64_t size = text.end - text.begin;
  const int64_t step = std::max<int64_t>({ParallelLoadPartBytes, (size - from) / kMostParts, 1});
  for (int64_t begin = from; begin < size;) {
    int64_t end = size;
    if (size - begin > step) {
      // The line feed at or after the step's last byte ends the part.
      const char* const last = text.begin + begin + step - 1;
      const void* lineFeed = std::memchr(last, kLineFeed, static_cast<size_t>(text.end - last));
      if (lineFeed != nullptr) end = static_cast<const char*>(lineFeed) + 1 - text.begin;
    }
    TPart& part = parts.emplace_back();
    part.begin = begin;
    part.end = end;
    begin = end;
  }
}

// Whether the file the parts are read from changed under the reading, which is then
// abandoned (FileBytesUnderReading): the parts not yet begun are left as they are.
bool ReadingAbandoned() {
  const TFileBytes* const file = FileBytesUnderReading.load(std::memory_order_acquire);
  return file != nullptr && file->Changed();
}

// Runs pass(part) for parts [first, last) on the pool. The loader's thread, after each part it
// ran, calls report(k) with the number of parts from first on that have ended with ok(part)
// true, all of them in order, while it is higher than before. Once the reading is abandoned,
// the parts not begun are left undone.
template <typename TPass, typename TOk, typename TReport>
void RunParts(std::deque<TPart>& parts, size_t first, size_t last, TPass pass, TOk ok,
              TReport report) {
  const std::thread::id loader = std::this_thread::get_id();
  size_t prefix = first;
  ParallelFor(static_cast<int>(last - first), [&](int index) {
    TPart& part = parts[first + static_cast<size_t>(index)];
    if (ReadingAbandoned()) return;
    pass(part);
    part.done.store(true, std::memory_order_release);
    if (std::this_thread::get_id() != loader) return;
    const size_t before = prefix;
    while (prefix < last && parts[prefix].done.load(std::memory_order_acquire) &&
           ok(parts[prefix])) {
      ++prefix;
    }
    if (prefix > before) report(prefix);
  });
  for (size_t i = first; i < last; ++i) parts[i].done.store(false);
}

// Classifies the lines of parts [first, parts.size()) into the tables at each part's offset.
void ClassifyParts(const TTextSource& text, TLineKinds& kinds, std::deque<TPart>& parts,
                   size_t first, int64_t& reported) {
  const int64_t total = kPassCount * (text.end - text.begin);
  RunParts(
      parts, first, parts.size(),
      [&](TPart& part) {
        TSweep& sweep = part.sweep;
        sweep.kinds = kinds.Kinds() + part.begin;
        sweep.lengths = kinds.Lengths() + part.begin;
        SweepLines(text.begin + part.begin, text.begin + part.end, sweep,
                   [](const char* from, const char* to, auto work) { work(from, to); });
      },
      [](const TPart& part) {
        return part.sweep.carriageReturn == nullptr && part.sweep.stop == nullptr;
      },
      [&](size_t prefix) {
        reported = std::max(reported, parts[prefix - 1].end);
        ReportProgress(reported, total);
      });
}

// The classifying pass: the parts of the whole text and their lines. At the first carriage
// return, the parts from there on are dropped, the CRs removed from the text and the rest of
// it classified anew; at a mark that ends the text, the parts after it are dropped. Returns
// the vertex records of all parts.
int64_t ClassifyInParts(TTextSource& text, TLineKinds& kinds, std::deque<TPart>& parts,
                        const std::function<void(TTextSource&, size_t)>& dropCarriageReturns) {
  int64_t reported = 0;
  for (int64_t from = 0;;) {
    const size_t first = parts.size();
    CutIntoParts(text, from, parts);
    ClassifyParts(text, kinds, parts, first, reported);
    size_t met = first;
    while (met < parts.size() && parts[met].sweep.carriageReturn == nullptr &&
           parts[met].sweep.stop == nullptr) {
      ++met;
    }
    if (met == parts.size()) break;
    while (parts.size() > met + 1) parts.pop_back();
    TPart& part = parts[met];
    if (part.sweep.stop != nullptr) {
      part.end = part.sweep.stop - text.begin;
      text.end = part.sweep.stop;
      break;
    }
    // The line begun last, which may hold the CR, is read again with the rest.
    part.end = part.sweep.lastLine - text.begin;
    const int64_t carriageReturn = part.sweep.carriageReturn - text.begin;
    part.sweep.carriageReturn = nullptr;
    dropCarriageReturns(text, static_cast<size_t>(carriageReturn));
    from = part.end;
  }
  // Only the last line can lack a line feed: it has no length then.
  if (text.end > text.begin && text.end[-1] != kLineFeed) {
    for (size_t i = parts.size(); i-- > 0;) {
      if (parts[i].sweep.count == 0) continue;
      parts[i].sweep.lengths[parts[i].sweep.count - 1] = kUnknownLength;
      break;
    }
  }
  int64_t vertexLines = 0;
  for (TPart& part : parts) {
    part.vertexBase = vertexLines;
    vertexLines += part.sweep.vertexLines;
  }
  return vertexLines;
}

// Vertices as the one-thread pass leaves it before its first vertex, to put back when the
// parts stored none.
struct TVertexTableBefore {
  bool hadStorage = Vertices.HasStorage();
  int64_t size = Vertices.Size();

  void PutBack() const {
    if (!hadStorage) {
      Vertices.Release();
      VertexCapacity = 0;
    } else {
      Vertices.Resize(size);
    }
  }
};

// Room for every vertex record, as the one-thread pass makes it at the first.
void MakeRoomForVertexRecords(int64_t vertexLines) {
  if (vertexLines <= 0) return;
  if (Vertices.Size() < 3) MakeRoomForVertex();
  if (Vertices.Size() < 3 * vertexLines) Vertices.Resize(3 * vertexLines);
}

// The most edge keys bytes of text can give: every key takes a reference of its own, and a
// reference takes two bytes or more with the blank or line end after it.
int64_t MostKeys(int64_t bytes) {
  return bytes / 2 + 1;
}

// Which room of a load's key reservation a thread fills: the threads of the pool take one
// each at their first part of the load.
class TThreadRooms {
 public:
  explicit TThreadRooms(int threads) : used(static_cast<size_t>(threads), 0) {
    generation_ = ++Generations;
  }
  // The calling thread's room; std::bad_alloc for a thread beyond the count (never met).
  int Mine() {
    thread_local uint64_t generation = 0;
    thread_local int index = -1;
    if (generation != generation_) {
      generation = generation_;
      index = next_.fetch_add(1);
    }
    if (index >= static_cast<int>(used.size())) throw std::bad_alloc();
    return index;
  }
  std::vector<int64_t> used;  // keys in each room

 private:
  static inline std::atomic<uint64_t> Generations{0};
  std::atomic<int> next_{0};
  uint64_t generation_ = 0;
};

// The keys of parts [0, stored) into Edges in file order, as the one-thread pass appends
// them.
void JoinKeySpans(std::deque<TPart>& parts, size_t stored) {
  int64_t count = 0;
  std::vector<int64_t> starts(parts.size());
  for (size_t i = 0; i < stored; ++i) {
    starts[i] = count;
    count += parts[i].keyCount;
  }
  MakeRoomForEdges(count);
  ParallelFor(static_cast<int>(stored), [&](int i) {
    const TPart& part = parts[static_cast<size_t>(i)];
    if (part.keyCount > 0) {
      std::memcpy(Edges.Data() + starts[static_cast<size_t>(i)], part.keys,
                  sizeof(TEdgeKey) * static_cast<size_t>(part.keyCount));
    }
  });
  EdgeCount = static_cast<int32_t>(count);
}

}  // namespace

bool LoadInParts(int64_t size) {
  // Below 4 GiB a text holds fewer than 2^31 vertex records and edges, so the counts the
  // parts add up cannot pass the 32-bit limit.
  // A load that keeps faces takes the one-thread road, whose sink records them in file order.
  return size >= ParallelLoadBytes && size < (int64_t{1} << 32) && ThreadCount() > 1 && !KeepFaces;
}

namespace {

// One load's store in parts after the classifying pass, its phases in the order they run.
// Each thread's parts put their keys one after another in a room of the thread's own,
// reserved for the most all parts can give, on huge pages: only the pages the keys fill are
// backed (and only a thread's last one part-filled), each a 2 MB fault instead of 512.
class TPartedStore {
 public:
  TPartedStore(TTextSource& text, bool full, std::deque<TPart>& parts, int64_t vertexLines)
      : text_(text),
        full_(full),
        parts_(parts),
        vertexLines_(vertexLines),
        threads_(ThreadCount()),
        large_(text.end - text.begin >= kHugeKeyRoomsFrom),
        watched_(large_ && text.end - text.begin < kWatchHugePagesBelow),
        progress_{text, kPassCount * (text.end - text.begin), 0},
        recentOf_(static_cast<size_t>(threads_)),
        rooms_(threads_) {
    ReserveKeyRooms();
    before_.emplace();
    MakeRoomForVertexRecords(vertexLines_);
    vertices_ = Vertices.Data();
  }

  // Store: every part on the pool (none when the rooms could not be had), without their
  // repeats when leaveOut; returns how many parts from the first on stored.
  size_t StoreEveryPart(bool leaveOut) {
    RunParts(
        parts_, parted_ ? 0 : parts_.size(), parts_.size(),
        [&](TPart& part) { StorePart(part, rooms_, leaveOut); }, IsStored,
        [&](size_t prefix) { progress_.At(text_.begin + parts_[prefix - 1].end); });
    return StoredPrefix();
  }

  // The one-thread pass goes on from the part that did not store. The keys before it are to
  // be as it leaves them, every repeat in place: those parts are stored again, keeping all
  // their keys (the vertices they write again are the same), from the caller's bytes, which
  // stay; a file's text behind them is given back, so the file is read again
  // (TLoadAgainKeepingEveryKey). Returns how many parts from the first on stored.
  size_t StoreAgainKeepingEveryKey(size_t stored) {
    if (text_.file != nullptr) throw TLoadAgainKeepingEveryKey();
    TThreadRooms again(threads_);
    for (size_t i = 0; i < stored; ++i) parts_[i].stored = false;
    RunParts(
        parts_, 0, stored, [&](TPart& part) { StorePart(part, again, false); }, IsStored,
        [](size_t) {});
    return StoredPrefix();
  }

  // NumberCount as the general road leaves it: that of the last record it read.
  void SetNumberCount(size_t stored) const {
    for (size_t i = stored; i-- > 0;) {
      if (parts_[i].lastNumberCount < 0) continue;
      NumberCount = parts_[i].lastNumberCount;
      break;
    }
  }

  // Every part stored: its keys go to the de-duplication as they are, a span a part in the
  // threads' rooms. The table as the one-thread pass grows it, for every key it appends;
  // until the de-duplication, EdgeCount counts the keys in the spans.
  TPartedKeys HandOverSpans() {
    VertexCount = static_cast<int32_t>(vertexLines_);
    int64_t count = 0;
    int64_t offered = 0;
    for (const TPart& part : parts_) {
      keys_.Spans.push_back({part.keys, part.keyCount});
      count += part.keyCount;
      offered += part.offeredKeys;
    }
    for (int thread = 0; thread < threads_; ++thread) {
      keys_.Rooms.push_back({RoomOf(thread), rooms_.used[static_cast<size_t>(thread)], room_});
    }
    MakeRoomForEdges(offered);
    EdgeCount = static_cast<int32_t>(count);
    return std::move(keys_);
  }

  // A part did not store: the keys of the parts before it into Edges, and from that part on
  // the one-thread pass, which raises what the part met.
  void FinishOnOneThread(size_t stored) {
    JoinKeySpans(parts_, stored);
    keys_ = TPartedKeys();
    VertexCount = static_cast<int32_t>(parts_[stored].vertexBase);
    if (VertexCount == 0) before_->PutBack();
    TStoreSink sink(vertexLines_);
    for (size_t i = stored; i < parts_.size(); ++i) {
      const TPart& part = parts_[i];
      StoreLinesIntoStore(sink, part.sweep.kinds, part.sweep.lengths, part.sweep.count,
                          text_.begin + part.begin, full_, progress_);
    }
  }

 private:
  static bool IsStored(const TPart& part) { return part.stored; }

  size_t StoredPrefix() const {
    size_t stored = 0;
    while (stored < parts_.size() && parts_[stored].stored) ++stored;
    return stored;
  }

  TEdgeKey* RoomOf(int thread) {
    return reinterpret_cast<TEdgeKey*>(keys_.Memory.Data()) + thread * room_;
  }

  // Reserve: the threads' rooms. A small text (one of the tests' tiny parts) takes small
  // pages: a huge page for each thread's first key would clear 2 MB for a few. Without the
  // rooms, the one-thread pass stores every part.
  void ReserveKeyRooms() {
    for (const TPart& part : parts_) room_ += MostKeys(part.end - part.begin);
    try {
      keys_.Memory = TPageBuffer(
          static_cast<size_t>(threads_) * static_cast<size_t>(room_) * sizeof(TEdgeKey),
          large_ ? TPageBuffer::TPages::kHugeReservedOnly : TPageBuffer::TPages::kSmall);
    } catch (const std::bad_alloc&) {
      parted_ = false;
    }
  }

  // The recent keys of the calling thread's parts (TRecentEdgeKeys), made at its first,
  // forgotten at each later one.
  TRecentEdgeKeys* RecentKeysOf(int thread) {
    std::unique_ptr<TRecentEdgeKeys>& made = recentOf_[static_cast<size_t>(thread)];
    if (made) {
      made->Forget();
    } else {
      made = std::make_unique<TRecentEdgeKeys>();
    }
    return made.get();
  }

  // Stores a part with the room of its thread in rooms; without its repeats when leaveOut.
  // A part that raises is left unstored: the loader's thread stores it again, and raises.
  void StorePart(TPart& part, TThreadRooms& rooms, bool leaveOut) {
    TRecordNumbers numbers;
    numbers.count = -1;
    try {
      const int mine = rooms.Mine();
      int64_t& used = rooms.used[static_cast<size_t>(mine)];
      part.keys = RoomOf(mine) + used;
      part.keyRoom = room_ - used;
      part.keyCount = 0;
      part.offeredKeys = 0;
      TRecentEdgeKeys* const recent = leaveOut ? RecentKeysOf(mine) : nullptr;
      TPartSink sink(part, vertices_, numbers, recent, watched_ && leaveOut);
      StoreLines(sink, part.sweep.kinds, part.sweep.lengths, part.sweep.count, text_.begin,
                 text_.begin + part.begin, text_.end, full_, INT64_MAX,
                 [](const char*) { return INT64_MAX; });
      used += part.keyCount;
      part.stored = true;
      part.lastNumberCount = numbers.count;
    } catch (...) {
    }
  }

  TTextSource& text_;
  const bool full_;
  std::deque<TPart>& parts_;
  const int64_t vertexLines_;
  const int threads_;
  const bool large_;
  const bool watched_;
  TStoreProgress progress_;
  std::vector<std::unique_ptr<TRecentEdgeKeys>> recentOf_;
  TThreadRooms rooms_;
  int64_t room_ = 0;  // keys a thread's room holds
  bool parted_ = true;
  TPartedKeys keys_;
  std::optional<TVertexTableBefore> before_;
  float* vertices_ = nullptr;
};

}  // namespace

TPartedKeys StoreInParts(TTextSource& text, bool full, bool leaveOutRepeats,
                         const std::function<void(TTextSource&, size_t)>& dropCarriageReturns) {
  TLineKinds kinds(static_cast<size_t>(text.end - text.begin), TPageBuffer::TPages::kSmall);
  std::deque<TPart> parts;
  const int64_t vertexLines = ClassifyInParts(text, kinds, parts, dropCarriageReturns);
  // The classifying pass is done: reported on the loader's thread, whichever threads ran it.
  ReportProgress(text.end - text.begin, kPassCount * (text.end - text.begin));

  TPartedStore store(text, full, parts, vertexLines);
  size_t stored = store.StoreEveryPart(leaveOutRepeats);
  if (leaveOutRepeats && stored > 0 && stored < parts.size()) {
    stored = store.StoreAgainKeepingEveryKey(stored);
  }
  store.SetNumberCount(stored);
  if (stored == parts.size()) {
    kinds.Release();
    return store.HandOverSpans();
  }
  store.FinishOnOneThread(stored);
  return {};
}

void ResetPartedLoadState() {
  ParallelLoadBytes = kDefaultParallelLoadBytes;
  ParallelLoadPartBytes = kDefaultParallelLoadPartBytes;
}
