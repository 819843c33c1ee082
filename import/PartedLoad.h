#pragma once
// The reader's two passes in parts, side by side on the thread pool (platform/ThreadPool.h),
// for large texts: the text is cut at line ends into parts; each part's lines are classified
// into the tables at its own place, then each part's records are stored, its vertices straight
// into Vertices after the vertex records of the parts before it (their count from the
// classifying) and its edge keys after those of the earlier parts its thread stored, in a
// room of that thread's; the parts' key spans are read in file order.
// The store, the edge order, the progress's end and every message are those of the one-thread
// passes: a part that raises is stored again, with every part after it, by the one-thread
// pass on the loader's thread, which raises the first fault in file order and leaves the
// state that pass leaves.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "geometry/EdgeSort.h"
#include "import/RecordPasses.h"
#include "platform/FileBytes.h"

// From this many bytes of text on, with more than one thread, the passes run in parts of
// about ParallelLoadPartBytes. Tests lower both; the reset restores them.
inline constexpr int64_t kDefaultParallelLoadBytes = int64_t{4} << 20;
inline constexpr int64_t kDefaultParallelLoadPartBytes = int64_t{1} << 20;
extern int64_t ParallelLoadBytes;
extern int64_t ParallelLoadPartBytes;

// Whether a text of size bytes is read in parts.
bool LoadInParts(int64_t size);

// The edge keys of a load in parts that stored every part, a span a part in the threads'
// rooms, for RemoveDuplicateEdgesInSpans (EdgeSort.h); none when the keys are in Edges.
struct TPartedKeys {
  TPageBuffer Memory;
  std::vector<TKeySpan> Spans;  // empty when the keys are in Edges
  std::vector<TKeyRoom> Rooms;  // the threads' rooms the spans are in

  // Gives the rooms' memory back (the spans then point at nothing).
  void Release() { Memory.Release(); }
};

// Raised by StoreInParts when a part did not store, the parts before it left repeated keys out,
// and the file's text behind them is given back already: the one-thread pass that goes on
// from that part needs every key before it, so the whole load is to run again, keeping every
// key. The store is then left as the load found it but for its tables' contents.
struct TLoadAgainKeepingEveryKey {};

// Classifies and stores the text in parts (the counts of the store at 0, as a load starts
// them); full: the full reading. dropCarriageReturns(text, offset) as in the one-thread load:
// every CR from offset on removed, where the text may move. Each part leaves out the keys it
// repeats (TRecentEdgeKeys) when leaveOutRepeats; then when a part does not store, the parts
// before it are stored again keeping every key, from the text when it is the caller's bytes,
// else by TLoadAgainKeepingEveryKey. When every part stored, EdgeCount is the keys' total and
// Edges has room for all the keys the parts met, but the keys are in the spans returned.
TPartedKeys StoreInParts(
    record_passes::TTextSource& text, bool full, bool leaveOutRepeats,
    const std::function<void(record_passes::TTextSource&, size_t)>& dropCarriageReturns);

// Back to program start: the sizes at their defaults.
void ResetPartedLoadState();
