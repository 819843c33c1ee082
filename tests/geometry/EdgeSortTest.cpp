#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "geometry/EdgeSort.h"
#include "geometry/GeometryReset.h"
#include "geometry/ModelStore.h"
#include "platform/ThreadPool.h"
#include "tests/PathWatch.h"

namespace {

// The de-duplication strategy that ran since watch was made (exactly one must have).
TPath DeduplicationOf(const TPathWatch& watch) {
  TPath ran = TPath::Count;
  for (TPath path :
       {TPath::DeduplicateBySort, TPath::DeduplicateByPartitions, TPath::DeduplicateByScatter,
        TPath::DeduplicateBySlots, TPath::DeduplicateInParts}) {
    if (watch.Taken(path) == 0) continue;
    EXPECT_EQ(ran, TPath::Count) << "two strategies ran";
    EXPECT_EQ(watch.Taken(path), 1);
    ran = path;
  }
  return ran;
}

// The strategy a table meant for strategy takes at threads threads: every bucket pass is split
// over the threads when there are several (the tests lower ParallelDedupKeys to 0).
TPath AtThreads(TPath strategy, int threads) {
  return threads > 1 && strategy != TPath::DeduplicateBySort ? TPath::DeduplicateInParts : strategy;
}

// The slots sorted their buckets on this run's road, when the slots ran.
void ExpectSlotsOnThisRunsRoad(const TPathWatch& watch) {
  const bool slots = watch.Taken(TPath::DeduplicateBySlots) > 0;
  EXPECT_EQ(watch.Taken(TPath::SlotsInAvx2Lanes), slots && UseAvx2() ? 1 : 0);
  EXPECT_EQ(watch.Taken(TPath::SlotsPlain), slots && !UseAvx2() ? 1 : 0);
}

// The plain middle-pivot quicksort over item numbers with a comparison callback, recursing
// into both parts: the algorithm an adversary is built against.
struct TPlainQuickSort {
  std::function<int(int, int)> Compare;
  int MaxDepth = 0;

  void Sort(std::vector<int>& items, int lo, int hi, int depth) {
    MaxDepth = std::max(MaxDepth, depth);
    if (hi <= lo) return;
    const int pivot = items[(lo + hi) / 2];
    int i = lo;
    int j = hi;
    do {
      while (i < hi && Compare(items[i], pivot) < 0) ++i;
      while (j > lo && Compare(items[j], pivot) > 0) --j;
      if (i <= j) {
        std::swap(items[i], items[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (j > lo) Sort(items, lo, j, depth + 1);
    if (i < hi) Sort(items, i, hi, depth + 1);
  }
};

// McIlroy's adversary ("A killer adversary for quicksort"): values are fixed lazily so that
// every pivot turns out to be nearly the smallest of its range. Returns the input and the
// depth the plain sort reached on it.
std::vector<TEdgeKey> MiddlePivotKiller(int n, int& plainDepth) {
  const int gas = n;
  std::vector<int> value(n, gas);
  int solid = 0;
  int candidate = 0;
  TPlainQuickSort sort;
  sort.Compare = [&](int x, int y) {
    if (value[x] == gas && value[y] == gas) value[x == candidate ? x : y] = solid++;
    if (value[x] == gas) {
      candidate = x;
    } else if (value[y] == gas) {
      candidate = y;
    }
    return value[x] - value[y];
  };
  std::vector<int> items(n);
  for (int i = 0; i < n; ++i) items[i] = i;
  sort.Sort(items, 0, n - 1, 0);
  plainDepth = sort.MaxDepth;
  // Spread over both signs and the wide class; the order is all that matters.
  std::vector<TEdgeKey> keys(n);
  for (int i = 0; i < n; ++i) {
    keys[i] = (static_cast<TEdgeKey>(value[i]) - n / 2) * (TEdgeKey{1} << 40);
  }
  return keys;
}

struct TSortCase {
  std::string name;
  std::vector<TEdgeKey> keys;
};

std::vector<TSortCase> SortCases() {
  std::vector<TSortCase> cases;
  std::mt19937_64 rng(2024);
  const int n = 100003;
  auto add = [&](std::string name, auto generate) {
    std::vector<TEdgeKey> keys(n);
    for (int i = 0; i < n; ++i) keys[i] = generate(i);
    cases.push_back({std::move(name), std::move(keys)});
  };
  add("Random", [&](int) { return static_cast<TEdgeKey>(rng()); });
  add("FewDistinct", [&](int) { return static_cast<TEdgeKey>(rng() % 5) - 2; });
  add("Sorted", [](int i) { return TEdgeKey{i} - 50000; });
  add("Reversed", [](int i) { return TEdgeKey{n - i}; });
  add("AllEqual", [](int) { return TEdgeKey{-7}; });
  add("OrganPipe", [](int i) { return TEdgeKey{std::min(i, n - 1 - i)}; });
  add("Sawtooth", [](int i) { return TEdgeKey{i % 1000}; });
  add("NarrowAndWide", [&](int) {
    const int32_t a = static_cast<int32_t>(rng() % 80000);
    const int32_t b = static_cast<int32_t>(rng() % 80000);
    return MakeEdgeKey(a, b);
  });
  int depth = 0;
  cases.push_back({"MiddlePivotKiller", MiddlePivotKiller(3000, depth)});
  for (int size : {0, 1, 2, 3, 15, 16, 17, 33}) {
    std::vector<TEdgeKey> keys(size);
    for (TEdgeKey& k : keys) k = static_cast<TEdgeKey>(rng() % 7);
    cases.push_back({"Size" + std::to_string(size), keys});
  }
  return cases;
}

class EdgeSortTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetGeometryLayer(); }
};

// De-duplication at a thread count: with more than one, every table of these tests is split
// over the threads, however short.
class EdgeDedupTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ResetGeometryLayer();
    SetThreadCount(GetParam());
    ParallelDedupKeys = 0;
  }
  void TearDown() override { ResetGeometryLayer(); }
};

TEST_F(EdgeSortTest, SortsLikeStdSort) {
  for (TSortCase& c : SortCases()) {
    std::vector<TEdgeKey> expected = c.keys;
    std::sort(expected.begin(), expected.end());
    const int64_t n = static_cast<int64_t>(c.keys.size());
    SortEdges(c.keys.data(), 0, n - 1);
    EXPECT_EQ(c.keys, expected) << c.name;
  }
}

TEST_F(EdgeSortTest, SortsOnlyTheGivenRange) {
  std::vector<TEdgeKey> keys = {9, 8, 7, 6, 5, 4, 3, 2, 1};
  SortEdges(keys.data(), 2, 6);
  EXPECT_EQ(keys, (std::vector<TEdgeKey>{9, 8, 3, 4, 5, 6, 7, 2, 1}));
  SortEdges(keys.data(), 4, 3);
  EXPECT_EQ(keys[4], 5);
}

// The crafted order drives a plain middle-pivot sort about n/2 levels deep; SortEdges sorts
// it within a 64 KiB stack, which that recursion would overflow.
TEST_F(EdgeSortTest, CraftedOrderNeedsNoDeepRecursion) {
  int plainDepth = 0;
  std::vector<TEdgeKey> keys = MiddlePivotKiller(12000, plainDepth);
  ASSERT_GT(plainDepth, 12000 / 4);
  std::vector<TEdgeKey> expected = keys;
  std::sort(expected.begin(), expected.end());

  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 64 * 1024), 0);
  pthread_t thread;
  auto run = [](void* data) -> void* {
    auto* table = static_cast<std::vector<TEdgeKey>*>(data);
    SortEdges(table->data(), 0, static_cast<int64_t>(table->size()) - 1);
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, &keys), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  EXPECT_EQ(keys, expected);
}

// De-duplication against a set of the same keys, over both paths (short lists, long lists
// with few and with very many distinct smaller numbers).
struct TDedupCase {
  const char* name;
  int keys;
  int32_t vertexRange;
  int32_t pool;  // keys are drawn from this many distinct edges (0: unlimited)
  TPath strategy;
  int32_t vertexCount = -1;  // VertexCount during the call (-1: vertexRange)
};

TEST_P(EdgeDedupTest, RemoveDuplicatesMatchesASetOfTheKeys) {
  const TDedupCase cases[] = {
      {"ShortNarrow", 500, 65536, 100, TPath::DeduplicateBySort},
      {"ShortMixed", 3000, 200000, 0, TPath::DeduplicateBySort},
      {"LongNarrowManyRepeats", 60000, 65536, 5000, TPath::DeduplicateByPartitions},
      {"LongMixed", 80000, 150000, 30000, TPath::DeduplicateByPartitions},
      {"LongWideOnly", 100000, 200000, 0, TPath::DeduplicateByPartitions},
      {"LongSparse", 50000, 4000000, 0, TPath::DeduplicateBySort},
      {"SpreadFarBeyondTheKeys", 20000, 2147483647, 0, TPath::DeduplicateBySort},
      // Enough keys for the buckets (65536 + 65540 of them) not to be too sparse for the keys.
      {"BucketBoundaries", 40000, 65540, 0, TPath::DeduplicateByPartitions},
      // The bucket pass finds a key past its buckets and gives the keys back to the sort.
      {"KeysBeyondVertexCount", 20000, 150000, 0, TPath::DeduplicateBySort, 1000},
  };
  std::mt19937_64 rng(7);
  for (const TDedupCase& c : cases) {
    std::vector<std::pair<int32_t, int32_t>> pool;
    auto vertex = [&] {
      // Half of the numbers near the class limits, where the buckets change.
      if (rng() % 2) {
        const int64_t edges[] = {0, 32767, 32768, 65535, 65536, c.vertexRange - 1};
        const int64_t v = edges[rng() % 6] + static_cast<int64_t>(rng() % 5) - 2;
        return static_cast<int32_t>(std::clamp<int64_t>(v, 0, c.vertexRange - 1));
      }
      return static_cast<int32_t>(rng() % static_cast<uint64_t>(c.vertexRange));
    };
    for (int32_t i = 0; i < c.pool; ++i) pool.emplace_back(vertex(), vertex());
    Edges.Resize(c.keys);
    std::set<TEdgeKey> expected;
    for (int i = 0; i < c.keys; ++i) {
      int32_t a, b;
      if (c.pool > 0) {
        const auto& p = pool[rng() % pool.size()];
        a = p.first;
        b = p.second;
        if (rng() % 2) std::swap(a, b);
      } else {
        a = vertex();
        b = rng() % 10 == 0 ? a : vertex();
      }
      Edges[i] = MakeEdgeKey(a, b);
      expected.insert(Edges[i]);
    }
    EdgeCount = c.keys;
    VertexCount = c.vertexCount < 0 ? c.vertexRange : c.vertexCount;
    const TPathWatch watch;
    RemoveDuplicateEdges();
    EXPECT_EQ(DeduplicationOf(watch), AtThreads(c.strategy, GetParam())) << c.name;
    const std::vector<TEdgeKey> actual(Edges.Data(), Edges.Data() + EdgeCount);
    EXPECT_EQ(actual, std::vector<TEdgeKey>(expected.begin(), expected.end())) << c.name;
  }
}

// The keys of a closed grid mesh as a reader stores them: three per triangle, every edge
// twice. In face order neighbouring keys share their smaller numbers (the one-level bucket
// pass); shuffled they do not (the partitioned pass). A hub joined to every vertex gives one
// bucket far larger than the rest; vertex numbers past 2^21 (the mesh moved up by offset)
// make the partition entries too wide for 32 bits.
struct TMeshCase {
  const char* name;
  int32_t rows;
  int32_t columns;
  bool shuffled;
  bool hub;
  TPath strategy;
  int32_t offset = 0;
  int32_t missing = 0;  // vertices the keys name that VertexCount leaves out
};

std::vector<TEdgeKey> GridMeshKeys(const TMeshCase& c, std::mt19937_64& rng) {
  std::vector<std::array<int32_t, 3>> faces;
  for (int32_t r = 0; r < c.rows; ++r) {
    for (int32_t k = 0; k < c.columns; ++k) {
      const int32_t v00 = r * c.columns + k;
      const int32_t v01 = r * c.columns + (k + 1) % c.columns;
      const int32_t v10 = ((r + 1) % c.rows) * c.columns + k;
      const int32_t v11 = ((r + 1) % c.rows) * c.columns + (k + 1) % c.columns;
      faces.push_back({v00, v01, v11});
      faces.push_back({v00, v11, v10});
    }
  }
  const int32_t vertices = c.rows * c.columns;
  if (c.hub) {
    for (int32_t v = 0; v + 1 < vertices; v += 7) faces.push_back({vertices - 1, v, v + 1});
  }
  if (c.shuffled) std::shuffle(faces.begin(), faces.end(), rng);
  std::vector<TEdgeKey> keys;
  const int32_t o = c.offset;
  for (const auto& f : faces) {
    keys.push_back(MakeEdgeKey(f[0] + o, f[1] + o));
    keys.push_back(MakeEdgeKey(f[1] + o, f[2] + o));
    keys.push_back(MakeEdgeKey(f[2] + o, f[0] + o));
  }
  return keys;
}

// What the de-duplication leaves of keys: each distinct key once, ascending.
std::vector<TEdgeKey> DistinctInOrder(std::vector<TEdgeKey> keys) {
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

TEST_P(EdgeDedupTest, RemoveDuplicatesOfMeshKeysInAnyOrder) {
  const TMeshCase cases[] = {
      {"NarrowFaceOrder", 200, 300, false, false, TPath::DeduplicateBySlots},
      {"NarrowShuffled", 200, 300, true, false, TPath::DeduplicateByPartitions},
      {"WideFaceOrder", 400, 500, false, true, TPath::DeduplicateBySlots},
      {"WideShuffled", 400, 500, true, true, TPath::DeduplicateByPartitions},
      {"WideEntriesShuffled", 200, 1000, true, false, TPath::DeduplicateByPartitions, 2000000},
      {"WideEntriesFaceOrder", 200, 1000, false, true, TPath::DeduplicateByScatter, 2000000},
      {"FaceOrderNamingMissingVertices", 400, 500, false, true, TPath::DeduplicateBySort, 0, 600},
  };
  std::mt19937_64 rng(11);
  for (const TMeshCase& c : cases) {
    const std::vector<TEdgeKey> keys = GridMeshKeys(c, rng);
    const std::vector<TEdgeKey> expected = DistinctInOrder(keys);
    Edges.Resize(static_cast<int64_t>(keys.size()));
    std::copy(keys.begin(), keys.end(), Edges.Data());
    EdgeCount = static_cast<int32_t>(keys.size());
    VertexCount = c.offset + c.rows * c.columns - c.missing;
    const TPathWatch watch;
    RemoveDuplicateEdges();
    EXPECT_EQ(DeduplicationOf(watch), AtThreads(c.strategy, GetParam())) << c.name;
    ExpectSlotsOnThisRunsRoad(watch);
    ASSERT_EQ(EdgeCount, static_cast<int32_t>(expected.size())) << c.name;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), Edges.Data())) << c.name;
  }
}

// Keys that a reader keeps in spans in rooms of its own, as the load in parts does: the same
// table as the keys in Edges, with the rooms written over on the way (narrow and wide
// entries), and the reader told once when it may give the rooms back.
TEST_P(EdgeDedupTest, KeysInSpansInRoomsGiveTheSameTable) {
  const TMeshCase cases[] = {
      {"NarrowShuffled", 200, 300, true, false, TPath::DeduplicateByPartitions},
      {"NarrowFaceOrderWithHub", 200, 300, false, true, TPath::DeduplicateBySlots},
      {"WideEntriesShuffled", 200, 1000, true, false, TPath::DeduplicateByPartitions, 2000000},
  };
  std::mt19937_64 rng(17);
  for (const TMeshCase& c : cases) {
    const std::vector<TEdgeKey> keys = GridMeshKeys(c, rng);
    const std::vector<TEdgeKey> expected = DistinctInOrder(keys);
    for (const bool withRooms : {true, false}) {
      const int roomCount = GetParam();
      const auto count = static_cast<int64_t>(keys.size());
      std::vector<std::vector<TEdgeKey>> memory(static_cast<size_t>(roomCount));
      std::vector<TKeyRoom> rooms;
      std::vector<TKeySpan> spans;
      for (int room = 0; room < roomCount; ++room) {
        const auto [begin, end] = PartRange(count, roomCount, room);
        std::vector<TEdgeKey>& held = memory[static_cast<size_t>(room)];
        held.assign(static_cast<size_t>(count), 0);
        std::copy(keys.begin() + begin, keys.begin() + end, held.begin());
        // Spans of uneven sizes, in table order.
        for (int64_t at = 0; at < end - begin;) {
          const int64_t n = std::min<int64_t>(end - begin - at, 1 + (at * 7 + 1000) % 5000);
          spans.push_back({held.data() + at, n});
          at += n;
        }
        rooms.push_back({held.data(), end - begin, count});
      }
      Edges.Resize(count);
      EdgeCount = static_cast<int32_t>(count);
      VertexCount = c.offset + c.rows * c.columns;
      int released = 0;
      const TPathWatch watch;
      RemoveDuplicateEdgesInSpans(
          spans, [&] { ++released; }, withRooms ? rooms : std::vector<TKeyRoom>{});
      EXPECT_EQ(released, 1) << c.name;
      if (GetParam() > 1) {
        EXPECT_EQ(watch.Taken(TPath::DeduplicateInParts), 1) << c.name;
      }
      ASSERT_EQ(EdgeCount, static_cast<int32_t>(expected.size())) << c.name << withRooms;
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), Edges.Data()))
          << c.name << (withRooms ? " in rooms" : "");
    }
  }
}

// A reader with nothing to give back passes no callback: every road takes keys in spans
// without one, the comparison sort of a short table as much as the buckets of a long one.
TEST_P(EdgeDedupTest, KeysInSpansNeedNoCallback) {
  const TMeshCase cases[] = {
      {"ShortTable", 10, 10, true, false, TPath::DeduplicateBySort},
      {"LongTable", 200, 300, true, false, TPath::DeduplicateByPartitions},
  };
  std::mt19937_64 rng(23);
  for (const TMeshCase& c : cases) {
    const std::vector<TEdgeKey> keys = GridMeshKeys(c, rng);
    const std::vector<TEdgeKey> expected = DistinctInOrder(keys);
    const auto half = static_cast<int64_t>(keys.size() / 2);
    const std::vector<TKeySpan> spans = {{keys.data(), half},
                                         {keys.data() + half, int64_t(keys.size()) - half}};
    Edges.Resize(static_cast<int64_t>(keys.size()));
    EdgeCount = static_cast<int32_t>(keys.size());
    VertexCount = c.rows * c.columns;
    ASSERT_NO_THROW(RemoveDuplicateEdgesInSpans(spans, nullptr)) << c.name;
    ASSERT_EQ(EdgeCount, static_cast<int32_t>(expected.size())) << c.name;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), Edges.Data())) << c.name;
  }
}

// Buckets of every size from 1 to 20 (the sorting networks, the general sort, and buckets
// that overflow their slot), each holding its larger numbers in every kind of order with
// repeats, in tables long enough for the bucket passes: with 3000 smaller numbers the
// buckets are many for the keys, with 20000 few enough for the one-pass slots.
TEST_P(EdgeDedupTest, RemoveDuplicatesSortsEveryBucketSize) {
  for (const int32_t smallerCount : {3000, 20000}) {
    std::mt19937_64 rng(5);
    std::vector<TEdgeKey> keys;
    std::set<TEdgeKey> expected;
    for (int32_t smaller = 0; smaller < smallerCount; ++smaller) {
      const int size = 1 + smaller % 20;
      for (int i = 0; i < size; ++i) {
        const int32_t larger =
            smaller + 1 + static_cast<int32_t>(rng() % (smaller % 3 == 0 ? 3 : 40));
        keys.push_back(MakeEdgeKey(larger, smaller));
        expected.insert(keys.back());
      }
    }
    for (bool shuffled : {false, true}) {
      if (shuffled) std::shuffle(keys.begin(), keys.end(), rng);
      Edges.Resize(static_cast<int64_t>(keys.size()));
      std::copy(keys.begin(), keys.end(), Edges.Data());
      EdgeCount = static_cast<int32_t>(keys.size());
      VertexCount = smallerCount + 100;
      const TPathWatch watch;
      RemoveDuplicateEdges();
      // In order the keys have locality: slots when the buckets are few for them.
      const TPath strategy = !shuffled ? (smallerCount == 20000 ? TPath::DeduplicateBySlots
                                                                : TPath::DeduplicateByScatter)
                                       : TPath::DeduplicateByPartitions;
      EXPECT_EQ(DeduplicationOf(watch), AtThreads(strategy, GetParam()))
          << smallerCount << (shuffled ? " shuffled" : "");
      ExpectSlotsOnThisRunsRoad(watch);
      const std::vector<TEdgeKey> actual(Edges.Data(), Edges.Data() + EdgeCount);
      EXPECT_EQ(actual, std::vector<TEdgeKey>(expected.begin(), expected.end()))
          << smallerCount << (shuffled ? " shuffled" : " in order");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, EdgeDedupTest, ::testing::Values(1, 2, 3, 8));

}  // namespace
