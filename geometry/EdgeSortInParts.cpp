// The de-duplication by buckets in two levels on the thread pool, by disjoint ranges of
// buckets. Its phases: each part counts its keys by partition (count); every part's share
// of a partition gets its own offset, parts in table order (place); the parts scatter their
// keys into the partitions (scatter); the partitions are split into bands of about
// equal work (plan); every band's buffers are had before any key is overwritten, so that a
// shortage of memory still leaves the keys to the comparison sort (reserve); the bands emit
// their partitions side by side (emit); and the kept keys are brought together in the table
// in partition order (pack). The keys come out as from the one-thread pass: every distinct
// key once, ascending.
//
// Where the kept keys go on their way to the table:
// - With the reader's rooms: four bands of partitions a room, of about equal entries, each
//   written in its room from where the entries of the room's bands before it end (the room's
//   pages are backed already), then copied to the table, so the table is written only where
//   keys are kept; more bands than rooms, so that a thread held up elsewhere holds up little
//   of the work. The entries stand in the table itself (room for count keys: as much as wide
//   entries take, twice what narrow ones take) until the kept keys are copied over them, so
//   the de-duplication takes no scratch of its own; the table's whole pages past the kept
//   keys are given back then.
// - Without them, the entries are scratch: wide ones take a partition's kept keys over its
//   own entries, which are spent once they are scattered by bucket, and the keys are then
//   copied to their places in the table; narrow ones give each partition's kept keys into
//   the table at its start, and the partitions are packed together after.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "geometry/BucketEmit.h"
#include "geometry/EdgeSortStrategies.h"
#include "platform/PageMemory.h"
#include "platform/ThreadPool.h"

namespace edge_sort {
namespace {

constexpr size_t kBandsPerRoom = 4;

template <typename TVisit>
inline void VisitPartKeys(const TPartKeys& keys, TVisit visit) {
  for (const TKeySpan& span : keys) {
    VisitInEightStreams(span.Count, [&](int64_t i) { visit(span.Keys[i]); });
  }
}

// One de-duplication over the parts' keys, its phases in the order they run.
template <typename TEntry>
class TPartedEmit {
 public:
  TPartedEmit(const std::vector<TPartKeys>& partKeys, TEdgeKey* keys, int64_t count,
              const TPartitionPlan& plan, TEntry* entries)
      : partKeys_(partKeys),
        keys_(keys),
        count_(count),
        plan_(plan),
        entries_(entries),
        parts_(static_cast<int>(partKeys.size())),
        cursors_(static_cast<size_t>(parts_) * plan.PartitionCount, 0),
        partitionStarts_(plan.PartitionCount + 1) {}

  // Count: each part's keys by partition, in its own row of cursors. False when a key names a
  // bucket outside the plan.
  bool Count() {
    const int shift = plan_.Shift;
    const uint64_t partitionCount = plan_.PartitionCount;
    std::vector<uint32_t> highest(static_cast<size_t>(parts_), 0);
    ParallelFor(parts_, [&](int part) {
      uint32_t* const cursor = CursorsOf(part);
      uint32_t top = 0;
      VisitPartKeys(partKeys_[static_cast<size_t>(part)], [&](TEdgeKey key) {
        const uint32_t bucket = BucketOf(key);
        top = std::max(top, bucket);
        ++cursor[std::min<uint64_t>(bucket >> shift, partitionCount - 1)];
      });
      highest[static_cast<size_t>(part)] = top;
    });
    return *std::max_element(highest.begin(), highest.end()) < plan_.BucketCount;
  }

  // Place: each part's cursor becomes the start of its share of every partition.
  void Place() {
    uint32_t running = 0;
    for (uint64_t p = 0; p < plan_.PartitionCount; ++p) {
      partitionStarts_[p] = running;
      for (int part = 0; part < parts_; ++part) {
        uint32_t& cursor = CursorsOf(part)[p];
        const uint32_t size = cursor;
        cursor = running;
        running += size;
      }
    }
    partitionStarts_[plan_.PartitionCount] = running;
  }

  // Scatter: every key's entry into its part's share of its partition.
  void Scatter() {
    const int shift = plan_.Shift;
    const int largerBits = plan_.LargerBits;
    const uint32_t localMask = plan_.LocalMask();
    TEntry* const entries = entries_;
    ParallelFor(parts_, [&](int part) {
      uint32_t* const cursor = CursorsOf(part);
      VisitPartKeys(partKeys_[static_cast<size_t>(part)], [&](TEdgeKey key) {
        const uint32_t bucket = BucketOf(key);
        entries[cursor[bucket >> shift]++] =
            (static_cast<TEntry>(bucket & localMask) << largerBits) | LargerOf(key);
      });
    });
  }

  // Plan: the bands of partitions, kBandsPerRoom a room of about equal entries, or else
  // four a part of about equal partition counts.
  void PlanBands(size_t roomCount) {
    const uint64_t partitionCount = plan_.PartitionCount;
    bandStarts_.assign(1, 0);
    if (roomCount > 0) {
      const size_t many = kBandsPerRoom * roomCount;
      for (size_t band = 1; band < many; ++band) {
        const auto target = static_cast<uint32_t>(static_cast<uint64_t>(count_) * band / many);
        uint64_t p = bandStarts_.back();
        while (p < partitionCount && partitionStarts_[p] < target) ++p;
        bandStarts_.push_back(p);
      }
    } else {
      const auto many = static_cast<int>(std::min<uint64_t>(partitionCount, 4 * uint64_t(parts_)));
      for (int band = 1; band < many; ++band) {
        bandStarts_.push_back(static_cast<uint64_t>(
            PartRange(static_cast<long long>(partitionCount), many, band).first));
      }
    }
    bandStarts_.push_back(partitionCount);
    bands_ = static_cast<int>(bandStarts_.size() - 1);
  }

  // Where each band's distinct keys go in its room: no more of them than its entries. False
  // when a room has no space for its bands' entries.
  bool PlaceBandsInRooms(const std::vector<TKeyRoom>& rooms) {
    bandOut_.assign(static_cast<size_t>(bands_), nullptr);
    for (size_t room = 0; room < rooms.size(); ++room) {
      const size_t first = room * kBandsPerRoom;
      const uint32_t roomStart = BandStart(first);
      for (size_t band = first; band < first + kBandsPerRoom; ++band) {
        bandOut_[band] = rooms[room].Base + (BandStart(band) - roomStart);
      }
      if (BandStart(first + kBandsPerRoom) - roomStart > rooms[room].Capacity) return false;
    }
    return true;
  }

  // Reserve: every band's bucket counters and larger numbers. False when they cannot be had.
  bool Reserve() {
    bucketEndsOf_.resize(static_cast<size_t>(bands_));
    largerOf_.resize(static_cast<size_t>(bands_));
    for (size_t band = 0; band < static_cast<size_t>(bands_); ++band) {
      uint32_t largest = 1;
      for (auto p = bandStarts_[band]; p < bandStarts_[band + 1]; ++p) {
        largest = std::max(largest, PartitionSize(p));
      }
      bucketEndsOf_[band].reset(new (std::nothrow) uint32_t[plan_.LocalMask() + 2]);
      largerOf_[band].reset(new (std::nothrow) uint32_t[largest]);
      if (!bucketEndsOf_[band] || !largerOf_[band]) return false;
    }
    return true;
  }

  // Emit into the rooms, give back their spent pages, and copy the kept keys to the table;
  // returns how many were kept.
  int64_t EmitThroughRooms(const std::vector<TKeyRoom>& rooms) {
    std::vector<int64_t> keptBefore(static_cast<size_t>(bands_) + 1, 0);
    ParallelFor(bands_, [&](int band) {
      TEdgeKey* const first = bandOut_[static_cast<size_t>(band)];
      TEdgeKey* out = first;
      EmitBand(band, [&](uint64_t) -> TEdgeKey*& { return out; });
      keptBefore[static_cast<size_t>(band) + 1] = out - first;
    });
    GiveBackRoomTails(rooms, keptBefore);
    for (size_t band = 0; band < static_cast<size_t>(bands_); ++band) {
      keptBefore[band + 1] += keptBefore[band];
    }
    const int64_t kept = keptBefore.back();
    CopyBandsToTable(keptBefore, kept);
    DiscardWholePages(keys_ + kept, entries_ + count_);
    return kept;
  }

  // Emit each partition's kept keys at its own start in emitted (the table, or the wide
  // entries themselves), then pack them together in partition order; returns how many were
  // kept.
  int64_t EmitAndPack() {
    constexpr bool kKeysOverEntries = sizeof(TEntry) == sizeof(TEdgeKey);
    TEdgeKey* const emitted = kKeysOverEntries ? reinterpret_cast<TEdgeKey*>(entries_) : keys_;
    std::vector<uint32_t> keptOf(plan_.PartitionCount, 0);
    ParallelFor(bands_, [&](int band) {
      TEdgeKey* out = nullptr;
      TEdgeKey* start = nullptr;
      uint64_t partition = 0;
      EmitBand(
          band,
          [&](uint64_t p) -> TEdgeKey*& {
            partition = p;
            start = out = emitted + partitionStarts_[p];
            return out;
          },
          [&] { keptOf[partition] = static_cast<uint32_t>(out - start); });
    });
    std::vector<int64_t> to(plan_.PartitionCount + 1, 0);
    for (uint64_t p = 0; p < plan_.PartitionCount; ++p) to[p + 1] = to[p] + keptOf[p];
    if constexpr (kKeysOverEntries) {
      CopyPartitionsToTable(emitted, keptOf, to);
    } else {
      PackPartitions(keptOf, to);
    }
    return to[plan_.PartitionCount];
  }

 private:
  uint32_t* CursorsOf(int part) {
    return cursors_.data() + static_cast<size_t>(part) * plan_.PartitionCount;
  }
  uint32_t PartitionSize(uint64_t p) const { return partitionStarts_[p + 1] - partitionStarts_[p]; }
  uint32_t BandStart(size_t band) const { return partitionStarts_[bandStarts_[band]]; }

  // Emits the non-empty partitions of band in order, each to the output position that
  // outFor(p) gives, calling done() after each.
  template <typename TOutFor, typename TDone = void (*)()>
  void EmitBand(
      int band, TOutFor outFor, TDone done = [] {}) {
    uint32_t* const bucketEnds = bucketEndsOf_[static_cast<size_t>(band)].get();
    uint32_t* const larger = largerOf_[static_cast<size_t>(band)].get();
    for (uint64_t p = bandStarts_[static_cast<size_t>(band)];
         p < bandStarts_[static_cast<size_t>(band) + 1]; ++p) {
      const int64_t size = PartitionSize(p);
      if (size == 0) continue;
      EmitPartition(plan_, p, entries_ + partitionStarts_[p], size, bucketEnds, larger, outFor(p));
      done();
    }
  }

  // Each room's pages past its last band's keys are spent: given back before the table
  // grows. keptOf[g + 1] is band g's count of kept keys.
  void GiveBackRoomTails(const std::vector<TKeyRoom>& rooms, const std::vector<int64_t>& keptOf) {
    ParallelFor(static_cast<int>(rooms.size()), [&](int index) {
      const TKeyRoom& room = rooms[static_cast<size_t>(index)];
      const size_t last = (static_cast<size_t>(index) + 1) * kBandsPerRoom - 1;
      TEdgeKey* const end = bandOut_[last] + keptOf[last + 1];
      DiscardWholePages(end, room.Base + std::max(room.Used, end - room.Base));
    });
  }

  // Copied in parts of the table of about equal size, not a band each: the entries backed
  // the table's first half, so the bands that land there were done long before those that
  // fault in its second half. keptBefore[g] is the kept keys of the bands before g.
  void CopyBandsToTable(const std::vector<int64_t>& keptBefore, int64_t kept) {
    const int parts = static_cast<int>(std::clamp<int64_t>(kept, 1, int64_t{4} * ThreadCount()));
    ParallelFor(parts, [&](int part) {
      const auto [begin, end] = PartRange(kept, parts, part);
      // The last band that starts at or before begin holds it (empty bands are passed).
      auto band = static_cast<size_t>(
          std::upper_bound(keptBefore.begin(), keptBefore.end(), int64_t{begin}) -
          keptBefore.begin() - 1);
      for (int64_t at = begin; at < end; ++band) {
        const int64_t n = std::min<int64_t>(end, keptBefore[band + 1]) - at;
        if (n <= 0) continue;
        std::memcpy(keys_ + at, bandOut_[band] + (at - keptBefore[band]),
                    sizeof(TEdgeKey) * static_cast<size_t>(n));
        at += n;
      }
    });
  }

  // Wide entries: every partition's kept keys from over its entries to to[p] in the table.
  void CopyPartitionsToTable(const TEdgeKey* emitted, const std::vector<uint32_t>& keptOf,
                             const std::vector<int64_t>& to) {
    ParallelFor(bands_, [&](int band) {
      for (uint64_t p = bandStarts_[static_cast<size_t>(band)];
           p < bandStarts_[static_cast<size_t>(band) + 1]; ++p) {
        std::memcpy(keys_ + to[p], emitted + partitionStarts_[p], sizeof(TEdgeKey) * keptOf[p]);
      }
    });
  }

  // Narrow entries: partition p moves down in the table from its start to to[p]; the moves
  // of a stretch of partitions run side by side when all of them land below the first one's
  // start, which no move of the stretch has left yet (each partition keeps about half its
  // entries, so the stretches double in length).
  void PackPartitions(const std::vector<uint32_t>& keptOf, const std::vector<int64_t>& to) {
    const uint64_t partitionCount = plan_.PartitionCount;
    for (uint64_t first = 0; first < partitionCount;) {
      uint64_t end = first + 1;
      while (end < partitionCount && to[end + 1] <= partitionStarts_[first]) ++end;
      ParallelFor(static_cast<int>(end - first), [&](int i) {
        const uint64_t p = first + static_cast<uint64_t>(i);
        if (keptOf[p] != 0 && to[p] != partitionStarts_[p]) {
          std::memmove(keys_ + to[p], keys_ + partitionStarts_[p], sizeof(TEdgeKey) * keptOf[p]);
        }
      });
      first = end;
    }
  }

  const std::vector<TPartKeys>& partKeys_;
  TEdgeKey* const keys_;
  const int64_t count_;
  const TPartitionPlan& plan_;
  TEntry* const entries_;
  const int parts_;
  // Run r's counters of partition p at r * PartitionCount + p: first its count, then the
  // start of its share, then (after the scatter) the end of it.
  std::vector<uint32_t> cursors_;
  // Partition p's entries are [partitionStarts_[p], partitionStarts_[p + 1]).
  std::vector<uint32_t> partitionStarts_;
  // Band g holds partitions [bandStarts_[g], bandStarts_[g + 1]).
  std::vector<uint64_t> bandStarts_;
  int bands_ = 0;
  std::vector<TEdgeKey*> bandOut_;  // with rooms: where band g's kept keys go
  std::vector<std::unique_ptr<uint32_t[]>> bucketEndsOf_;
  std::vector<std::unique_ptr<uint32_t[]>> largerOf_;
};

template <typename TEntry>
bool SplitAndEmitInPartsAs(const std::vector<TPartKeys>& partKeys, TEdgeKey* keys, int64_t count,
                           const TPartitionPlan& plan, const std::function<void()>& keysRead,
                           const std::vector<TKeyRoom>& rooms, int64_t& kept) {
  const bool intoRooms = !rooms.empty();
  TScratch scratch;
  TEntry* const entries = intoRooms
                              ? reinterpret_cast<TEntry*>(keys)
                              : ScratchOf<TEntry>(scratch.Entries, static_cast<size_t>(count));
  if (entries == nullptr) return false;
  TPartedEmit<TEntry> emit(partKeys, keys, count, plan, entries);
  if (!emit.Count()) return false;
  emit.Place();
  emit.Scatter();
  // The keys are all read: each partition's output may overwrite the table (which has room
  // for count keys) from its start, since it holds no more keys than entries.
  emit.PlanBands(rooms.size());
  if (intoRooms && !emit.PlaceBandsInRooms(rooms)) return false;
  if (!emit.Reserve()) return false;
  if (intoRooms) {
    kept = emit.EmitThroughRooms(rooms);
    if (keysRead) keysRead();
    return true;
  }
  if (keysRead) keysRead();
  kept = emit.EmitAndPack();
  return true;
}

}  // namespace

bool SplitAndEmitInParts(const std::vector<TPartKeys>& partKeys, TEdgeKey* out, int64_t count,
                         const TPartitionPlan& plan, const std::function<void()>& keysRead,
                         const std::vector<TKeyRoom>& rooms, int64_t& kept) {
  return plan.NarrowEntries()
             ? SplitAndEmitInPartsAs<uint32_t>(partKeys, out, count, plan, keysRead, rooms, kept)
             : SplitAndEmitInPartsAs<uint64_t>(partKeys, out, count, plan, keysRead, rooms, kept);
}

}  // namespace edge_sort
