/*
 * Exercises the global vertex and edge tables through their free functions: appending, packing
 * vertex pairs into edge keys, removing duplicates, growing, resetting the counts, freeing the
 * storage and computing bounds. The tests share those globals, so the fixture resets the geometry
 * layer before each one. A test then appends vertices first and edges second, because an edge is
 * dropped unless its vertex numbers are already stored. After that it runs RemoveDuplicateEdges or
 * ComputeBounds and reads the result straight from the globals.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "geometry/EdgeSort.h"
#include "geometry/GeometryReset.h"
#include "geometry/ModelStore.h"
#include "platform/ThreadPool.h"

namespace {

using TPair = std::pair<int32_t, int32_t>;

class ModelStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetGeometryLayer(); }

  // Vertex i of a fresh table gets x = i and zero y and z, so a test can tell from an x value
  // which vertex a slot holds.
  static void AddVertices(int count) {
    for (int i = 0; i < count; ++i) AddVertex(static_cast<float>(i), 0, 0);
  }

  // Unpacks the keys in table order with the smaller number first, so comparing the result checks
  // the sort order as well as the contents.
  static std::vector<TPair> StoredEdges() {
    std::vector<TPair> pairs;
    for (int32_t i = 0; i < EdgeCount; ++i) {
      int32_t smaller, larger;
      SplitEdgeKey(Edges[i], smaller, larger);
      pairs.emplace_back(smaller, larger);
    }
    return pairs;
  }
};

TEST_F(ModelStoreTest, ProgramStartHasNoStorage) {
  EXPECT_FALSE(Vertices.HasStorage());
  EXPECT_FALSE(Edges.HasStorage());
  EXPECT_FALSE(Projected.HasStorage());
  EXPECT_EQ(VertexCount, 0);
  EXPECT_EQ(EdgeCount, 0);
  EXPECT_EQ(VertexCapacity, 0);
  EXPECT_EQ(EdgeCapacity, 0);
  EXPECT_FALSE(ProjectionValid);
  EXPECT_EQ(XMin, 0);
  EXPECT_EQ(ZMax, 0);
}

TEST_F(ModelStoreTest, FirstAppendsAllocateThePlainSizes) {
  AddVertex(1, 2, 3);
  EXPECT_EQ(VertexCapacity, 100000);
  EXPECT_EQ(Vertices.Size(), 600000);
  EXPECT_EQ(Vertices[0], 1);
  EXPECT_EQ(Vertices[2], 3);
  EXPECT_EQ(Vertices[3], 0);  // fresh storage is zero
  EXPECT_FALSE(Edges.HasStorage());
  // Vertex 0 exists by now, so this self edge is accepted; the edge table gets its storage here,
  // separately from the vertex table.
  AddEdge(0, 0);
  EXPECT_EQ(EdgeCapacity, 100000);
  EXPECT_EQ(Edges.Size(), 100000);
  EXPECT_EQ(EdgeCount, 1);
}

// 16-bit keys are the packed 32-bit word read as signed; wider ones sort after all of them.
struct KeyCase {
  const char* name;
  int32_t a, b;
  // Narrow keys are smaller * 65536 + larger read as signed 32 bits: 32768 and 32769 pack to
  // 0x80008001, which is -2147450879. Once the larger number exceeds 65535, the key is 2^62 +
  // smaller * 2^31 + larger.
  TEdgeKey expected;
};

TEST_F(ModelStoreTest, EdgeKeyLayout) {
  const KeyCase cases[] = {
      {"Ordered", 0, 1, 1},
      {"Reversed", 1, 0, 1},
      {"SelfEdge", 3, 3, 3 * 65536 + 3},
      {"SmallerAtSignBitIsNegative", 32768, 32769, static_cast<int32_t>(0x80008001u)},
      {"LargestNarrow", 65535, 65535, -1},
      {"BelowSignBit", 32767, 32768, 32767 * 65536 + 32768},
      {"FirstWide", 0, 65536, (TEdgeKey{1} << 62) + 65536},
      {"WideSmallerShifted", 70000, 65536, (TEdgeKey{1} << 62) + (TEdgeKey{65536} << 31) + 70000},
  };
  for (const KeyCase& c : cases) {
    const TEdgeKey key = MakeEdgeKey(c.a, c.b);
    EXPECT_EQ(key, c.expected) << c.name;
    int32_t smaller, larger;
    SplitEdgeKey(key, smaller, larger);
    EXPECT_EQ(smaller, std::min(c.a, c.b)) << c.name;
    EXPECT_EQ(larger, std::max(c.a, c.b)) << c.name;
  }
  EXPECT_LT(MakeEdgeKey(65535, 65535), MakeEdgeKey(0, 65536));
  // 32767 and 65535 pack to 2^31 - 1, the highest narrow key, which is still far below the 2^62
  // where wide keys start.
  EXPECT_LT(MakeEdgeKey(32767, 65535), MakeEdgeKey(0, 65536));
  // A larger number of 2^31 - 1 fills its 31 bits without carrying into the smaller number, so the
  // smaller number decides the order first.
  EXPECT_LT(MakeEdgeKey(0, 2147483647), MakeEdgeKey(1, 65536));
  int32_t smaller, larger;
  // The highest pair of two different numbers gives 2^63 - 2^31 - 1, which still fits a signed
  // 64-bit key.
  SplitEdgeKey(MakeEdgeKey(2147483647, 2147483646), smaller, larger);
  EXPECT_EQ(smaller, 2147483646);
  EXPECT_EQ(larger, 2147483647);
}

struct IgnoredEdgeCase {
  const char* name;
  int32_t a, b;
};

TEST_F(ModelStoreTest, EdgesToMissingVerticesAreIgnored) {
  AddVertices(4);
  const IgnoredEdgeCase cases[] = {
      {"FirstAtCount", 4, 0},   {"SecondAtCount", 0, 4},   {"DefinedLater", 2, 9},
      {"FirstNegative", -1, 2}, {"SecondNegative", 1, -3}, {"LowestNegative", INT32_MIN, 0},
  };
  for (const IgnoredEdgeCase& c : cases) {
    AddEdge(c.a, c.b);
    EXPECT_EQ(EdgeCount, 0) << c.name;
    // A refused edge must not allocate the table either, so the numbers have to be checked before
    // storage is requested.
    EXPECT_FALSE(Edges.HasStorage()) << c.name;
  }
  // With four vertices, 3 is the last valid number; an edge from a vertex to itself counts as an
  // edge.
  AddEdge(3, 3);
  EXPECT_EQ(EdgeCount, 1);
}

// A loop appended at once must leave exactly what its AddEdge calls leave, also when a
// number names no stored vertex and when the table fills up in the middle of the loop.
TEST_F(ModelStoreTest, EdgeLoopEqualsItsSingleAppends) {
  struct TLoopCase {
    const char* name;
    // A loop of four numbers appends four keys: after 99996 keys it ends exactly at 100000, and
    // after 99998 the table must grow between its second and third key.
    int32_t keysBefore;  // keys already stored, to place the loop against the table's end
    std::vector<int32_t> loop;
  };
  const TLoopCase cases[] = {
      {"Triangle", 0, {0, 1, 2}},
      {"OneNumber", 0, {5}},
      {"TwoNumbers", 0, {3, 1}},
      {"MissingVertex", 0, {0, 9, 2}},
      {"NegativeNumber", 0, {0, -1, 2, 3}},
      {"FillsTheTableExactly", 100000 - 4, {0, 1, 2, 3}},
      {"CrossesTheTableEnd", 100000 - 2, {4, 5, 6, 7}},
  };
  for (const TLoopCase& c : cases) {
    std::vector<TPair> expected;
    // The first pass records what single appends leave and the second compares the loop call with
    // it, so the passes cannot be swapped.
    for (int pass = 0; pass < 2; ++pass) {
      ResetGeometryLayer();
      AddVertices(8);
      for (int32_t i = 0; i < c.keysBefore; ++i) AddEdge(0, 1);
      const auto k = static_cast<int32_t>(c.loop.size());
      if (pass == 0) {
        for (int32_t j = 1; j < k; ++j) AddEdge(c.loop[j - 1], c.loop[j]);
        // The closing edge runs from the first number to the last. The loop {5} therefore stores
        // the self edge 5-5, {3, 1} stores the same key twice, and {0, 9, 2} keeps just 0-2.
        AddEdge(c.loop[0], c.loop[k - 1]);
        expected = StoredEdges();
      } else {
        AddEdgeLoop(c.loop.data(), k);
        EXPECT_EQ(StoredEdges(), expected) << c.name;
      }
    }
  }
}

TEST_F(ModelStoreTest, DuplicatesRemovedInSignedKeyOrder) {
  AddVertices(6);
  const TPair added[] = {{0, 1}, {1, 2}, {2, 3}, {0, 3}, {3, 2}, {2, 4}, {4, 5}, {3, 5}};
  for (const TPair& p : added) AddEdge(p.first, p.second);
  // Appending does not look for repeats: 2-3 and 3-2 are both stored under the same key until
  // RemoveDuplicateEdges leaves seven edges.
  EXPECT_EQ(EdgeCount, 8);
  RemoveDuplicateEdges();
  const std::vector<TPair> expected = {{0, 1}, {0, 3}, {1, 2}, {2, 3}, {2, 4}, {3, 5}, {4, 5}};
  EXPECT_EQ(StoredEdges(), expected);
}

TEST_F(ModelStoreTest, RepeatedAndSelfEdgesRemainOnce) {
  AddVertices(3);
  AddEdge(1, 2);
  AddEdge(2, 1);
  AddEdge(2, 2);
  AddEdge(2, 2);
  AddEdge(1, 2);
  RemoveDuplicateEdges();
  ASSERT_EQ(EdgeCount, 2);
  EXPECT_EQ(Edges[0], 1 * 65536 + 2);
  EXPECT_EQ(Edges[1], 2 * 65536 + 2);
}

TEST_F(ModelStoreTest, NegativeKeysSortFirst) {
  // 32770 vertices make 32769 the highest number, just enough for an edge whose smaller number
  // sets the sign bit of a narrow key.
  AddVertices((1 << 15) + 2);
  const TPair added[] = {{0, 1}, {32767, 32768}, {0, 2}, {32768, 32769}, {1, 2}};
  for (const TPair& p : added) AddEdge(p.first, p.second);
  RemoveDuplicateEdges();
  const std::vector<TPair> expected = {{32768, 32769}, {0, 1}, {0, 2}, {1, 2}, {32767, 32768}};
  EXPECT_EQ(StoredEdges(), expected);
}

TEST_F(ModelStoreTest, EmptyEdgeListStaysEmpty) {
  RemoveDuplicateEdges();
  EXPECT_EQ(EdgeCount, 0);
}

// Past 65536 vertices every edge is still stored and drawn once, 16-bit keys first in their
// signed order, then the others by smaller and larger vertex number.
TEST_F(ModelStoreTest, WideModelKeepsEveryEdge) {
  const int32_t count = 70000;
  AddVertices(count);
  std::set<TPair> distinct;
  std::vector<TPair> added;
  for (int32_t v = 0; v + 1 < count; v += 1) added.emplace_back(v + 1, v);
  added.emplace_back(0, count - 1);
  added.emplace_back(65535, 65536);
  added.emplace_back(40000, 69999);
  added.emplace_back(69999, 69999);
  for (int32_t v = 0; v < count; v += 7) added.emplace_back(v, (v * 31) % count);
  for (const TPair& p : added) {
    AddEdge(p.first, p.second);
    distinct.emplace(std::min(p.first, p.second), std::max(p.first, p.second));
  }
  RemoveDuplicateEdges();
  // The expected order, built from the pairs alone.
  std::vector<TPair> narrowNegative, narrowPositive, wide;
  // The set yields pairs ascending by smaller, then larger number, so each of the three groups is
  // already in key order and they need only be joined.
  for (const TPair& p : distinct) {
    if (p.second > 65535) {
      wide.push_back(p);
    } else if (p.first >= 32768) {
      narrowNegative.push_back(p);
    } else {
      narrowPositive.push_back(p);
    }
  }
  std::vector<TPair> expected = narrowNegative;
  expected.insert(expected.end(), narrowPositive.begin(), narrowPositive.end());
  expected.insert(expected.end(), wide.begin(), wide.end());
  EXPECT_EQ(StoredEdges(), expected);
}

TEST_F(ModelStoreTest, TablesGrowPastTheirFirstSize) {
  // The first vertex table holds 600000 floats, or 200000 vertices at three each, and the first
  // edge table 100000 keys, so both counts force a growth that must keep the earlier entries.
  const int32_t vertices = 250000;
  const int32_t edges = 150000;
  for (int32_t i = 0; i < vertices; ++i) {
    AddVertex(static_cast<float>(i), static_cast<float>(-i), 0.5f);
  }
  for (int32_t i = 0; i < edges; ++i) AddEdge(i, i + 1);
  ASSERT_EQ(VertexCount, vertices);
  ASSERT_EQ(EdgeCount, edges);
  // The capacities keep the value of the first allocation, so they do not tell how much a grown
  // table holds.
  EXPECT_EQ(VertexCapacity, 100000);
  EXPECT_EQ(EdgeCapacity, 100000);
  for (int32_t i = 0; i < vertices; ++i) {
    ASSERT_EQ(Vertices[3 * i], static_cast<float>(i));
    ASSERT_EQ(Vertices[3 * i + 1], static_cast<float>(-i));
  }
  for (int32_t i = 0; i < edges; ++i) ASSERT_EQ(Edges[i], MakeEdgeKey(i, i + 1));
}

// A new load starts from the counts alone: the storage is reused from index 0.
TEST_F(ModelStoreTest, ResetStoreCountsKeepsStorageBoundsProjectionFlag) {
  AddVertices(5);
  AddEdge(0, 1);
  ComputeBounds();
  ProjectionValid = true;
  const float* storage = Vertices.Data();
  ResetStoreCounts();
  EXPECT_EQ(VertexCount, 0);
  EXPECT_EQ(EdgeCount, 0);
  EXPECT_EQ(VertexCapacity, 0);
  EXPECT_EQ(EdgeCapacity, 0);
  EXPECT_EQ(Vertices.Data(), storage);
  // Index 12 is the x of vertex 4, at three floats per vertex.
  EXPECT_EQ(Vertices[12], 4);  // old contents stay
  EXPECT_EQ(XMax, 4);
  EXPECT_TRUE(ProjectionValid);
  AddVertex(-7, 0, 0);
  EXPECT_EQ(Vertices.Data(), storage);
  EXPECT_EQ(Vertices[0], -7);
  EXPECT_EQ(Vertices[3], 1);
  EXPECT_EQ(VertexCapacity, 0);  // set only when the table is allocated
}

TEST_F(ModelStoreTest, ReleaseFreesTablesAndKeepsCounts) {
  AddVertices(3);
  AddEdge(0, 2);
  // No projection runs here, so this table is given storage by hand to show that it is freed too.
  Projected.Resize(18);
  ReleaseModelTables();
  EXPECT_FALSE(Vertices.HasStorage());
  EXPECT_FALSE(Edges.HasStorage());
  EXPECT_FALSE(Projected.HasStorage());
  // The counts outlive the storage, so a count above zero does not prove that there is a table to
  // read.
  EXPECT_EQ(VertexCount, 3);
  EXPECT_EQ(EdgeCount, 1);
}

struct BoundsCase {
  const char* name;
  std::vector<float> vertices;
  float expected[6];  // XMin, XMax, YMin, YMax, ZMin, ZMax
};

TEST_F(ModelStoreTest, BoundsOfTheStoredVertices) {
  const BoundsCase cases[] = {
      {"OneVertex", {1.5f, -2, 3}, {1.5f, 1.5f, -2, -2, 3, 3}},
      {"TwoVertices", {-1, 2, 0, 3, -4, 0.5f}, {-1, 3, -4, 2, 0, 0.5f}},
      {"ExtremesInTheMiddle", {0, 0, 0, 9, -9, 1, -5, 5, -1, 1, 1, 0}, {-5, 9, -9, 5, -1, 1}},
  };
  for (const BoundsCase& c : cases) {
    // Just the counts are reset, so the previous case's bounds are still set. ZMax is 3 after the
    // first case and must fall to 0.5 in the second, which fails if old bounds take part.
    ResetStoreCounts();
    for (size_t i = 0; i < c.vertices.size(); i += 3) {
      AddVertex(c.vertices[i], c.vertices[i + 1], c.vertices[i + 2]);
    }
    ComputeBounds();
    const float actual[6] = {XMin, XMax, YMin, YMax, ZMin, ZMax};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(actual[k], c.expected[k]) << c.name << " bound " << k;
  }
}

TEST_F(ModelStoreTest, NoVertexKeepsEarlierBounds) {
  ComputeBounds();
  EXPECT_EQ(XMin, 0);
  AddVertex(4, 5, 6);
  ComputeBounds();
  ResetStoreCounts();
  // With no vertex there is nothing to start from, so the bounds of the earlier vertex 4, 5, 6
  // must stay.
  ComputeBounds();
  EXPECT_EQ(XMin, 4);
  EXPECT_EQ(YMax, 5);
  EXPECT_EQ(ZMin, 6);
}

// Side by side the blocks must keep the very vertex the one visit keeps: the bits of each bound
// (of -0 and +0, the one met first from the last vertex down), whatever the thread count.
TEST_F(ModelStoreTest, BoundsInBlocksMatchTheOneVisitBitForBit) {
  std::mt19937 random(17);
  // -0 and +0 compare equal as floats, so the bounds are compared by their bit patterns.
  auto bits = [] {
    std::vector<uint32_t> out;
    for (const float b : {XMin, XMax, YMin, YMax, ZMin, ZMax})
      out.push_back(std::bit_cast<uint32_t>(b));
    return out;
  };
  for (int round = 0; round < 40; ++round) {
    const int count = 1 + static_cast<int>(random() % 50);
    std::vector<float> coordinates;
    for (int i = 0; i < 3 * count; ++i) {
      // Half of the coordinates are a zero of either sign and the rest are -1, 0 or 1, so ties
      // between the zeros are frequent.
      const unsigned pick = random() % 4;
      coordinates.push_back(pick == 0   ? 0.0f
                            : pick == 1 ? -0.0f
                                        : static_cast<float>(random() % 3) - 1);
    }
    std::vector<std::vector<uint32_t>> results;
    for (const int threads : {1, 2, 3, 8}) {
      ResetGeometryLayer();
      SetThreadCount(threads);
      // A threshold of 0 lets even these tables of at most 50 vertices be split into blocks; some
      // have fewer vertices than threads.
      ParallelBoundsVertices = 0;
      for (int i = 0; i < count; ++i) {
        AddVertex(coordinates[3 * i], coordinates[3 * i + 1], coordinates[3 * i + 2]);
      }
      ComputeBounds();
      results.push_back(bits());
    }
    for (size_t t = 1; t < results.size(); ++t) EXPECT_EQ(results[t], results[0]) << round;
  }
}

// Equal values never replace a bound, and the vertices after the first are visited from the
// last down: of -0 and +0 the one met first stays.
TEST_F(ModelStoreTest, BoundsUseStrictComparisonsFromTheLastVertexDown) {
  // Vertex 0 seeds XMin with 1; vertex 2 lowers it to +0, and the -0 of vertex 1 is not less, so
  // +0 stays. YMax goes from -1 to the -0 of vertex 2, which the +0 of vertex 1 does not exceed.
  AddVertex(1, -1, 0);
  AddVertex(-0.0f, 0.0f, 0);
  AddVertex(0.0f, -0.0f, -0.0f);
  ComputeBounds();
  EXPECT_EQ(XMin, 0);
  EXPECT_FALSE(std::signbit(XMin));  // vertex 2 met before vertex 1
  EXPECT_EQ(YMax, 0);
  EXPECT_TRUE(std::signbit(YMax));
  EXPECT_FALSE(std::signbit(ZMin));  // equal to the seed from vertex 0
}

}  // namespace
