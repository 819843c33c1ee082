// The faces a load keeps when asked: polygons as fans of triangles from their first corner,
// polylines as their edge keys, on both record roads, and nothing when not asked.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "geometry/FaceTable.h"
#include "geometry/ModelStore.h"
#include "import/ObjLoadSupport.h"
#include "import/ObjReader.h"
#include "import/PartedLoad.h"
#include "platform/ThreadPool.h"

namespace {

using ::testing::ElementsAreArray;
using TTriangle = std::array<int32_t, 3>;

// One load's faces as plain values, copied out of the store's globals so they can be compared with
// another load's. Triangles and Polylines hold vertex numbers counted from 0, while the records in
// the texts count from 1.
struct TKeptFaces {
  std::string Error;
  bool Kept = false;
  std::vector<TTriangle> Triangles;
  std::vector<TEdge> Polylines;
};

// Reads the globals as the last load left them, so it must be called before another load starts.
// Faces is one flat array: triangle t takes entries 3t to 3t + 2, so triangle 1 is entries 3, 4
// and 5.
TKeptFaces KeptFaces(const std::string& error) {
  TKeptFaces kept{error, FacesKept, {}, {}};
  for (int64_t t = 0; t < FaceCount; ++t) {
    kept.Triangles.push_back({Faces[3 * t], Faces[3 * t + 1], Faces[3 * t + 2]});
  }
  for (int64_t e = 0; e < PolylineEdgeCount; ++e) {
    TEdge edge;
    SplitEdgeKey(PolylineEdges[e], edge.first, edge.second);
    kept.Polylines.push_back(edge);
  }
  return kept;
}

TKeptFaces LoadKeepingFaces(const std::string& text, bool fullObj = false) {
  const TLoadOutcome outcome = RunLoad([&] {
    KeepFaces = true;
    FullObjReading = fullObj;
    ReadObjBytes(text.data(), text.size());
  });
  return KeptFaces(outcome.error);
}

// The text loaded keeping faces on threads threads, read in parts from 64 KB on.
TKeptFaces RunLoadWithThreads(const std::string& text, int threads) {
  const TLoadOutcome outcome = RunLoad([&] {
    SetThreadCount(threads);
    // 65536 bytes. The large test writes 14400 vertex lines of at least 8 bytes each, so its text
    // is well past this limit.
    ParallelLoadBytes = 64 << 10;
    KeepFaces = true;
    ReadObjBytes(text.data(), text.size());
  });
  return KeptFaces(outcome.error);
}

// Records name these vertices 1 to 5, or -5 to -1 from the end; the missing-corner cases rely on
// there being no vertex 9.
const std::string kFourCorners = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\n";

struct TFaceCase {
  const char* Name;
  std::string Records;  // after kFourCorners' five vertices
  bool FullObj;
  std::vector<TTriangle> Triangles;
  std::vector<TEdge> Polylines;
  std::string Error;
};

// A bad corner costs only the triangles it touches: 1 2 9 3 4 fans into 1-2-9, 1-9-3 and 1-3-4,
// and only the last stays, as {0, 2, 3}. The polyline 1 2 3 also gives the edge back to its first
// point, and 3 2 adds no second {1, 2}. Reference -3.5 loses its fraction: -3 of five vertices is
// index 2.
const TFaceCase kFaceCases[] = {
    {"Triangle", "f 1 2 3\n", false, {{0, 1, 2}}, {}, ""},
    {"QuadAsFanFromFirstCorner", "f 4 1 2 3\n", false, {{3, 0, 1}, {3, 1, 2}}, {}, ""},
    {"Pentagon", "fo 1 2 3 4 5\n", false, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}, {}, ""},
    {"PolylineIsNoFace", "l 1 2 3\nl 3 2\n", false, {}, {{0, 1}, {0, 2}, {1, 2}}, ""},
    {"TooFewCorners", "f 1 2\nf 3\n", false, {}, {}, ""},
    {"RepeatedCornerLeftOut", "f 1 1 2\nf 1 2 2 3\n", false, {{0, 1, 2}}, {}, ""},
    {"MissingCornerLeavesItsTriangles", "f 1 2 9 3 4\n", false, {{0, 2, 3}}, {}, ""},
    {"MissingFirstCornerLeavesAll", "f 9 1 2 3\n", false, {}, {}, ""},
    {"NegativeReferencesGeneralRoad", "f -5 -4 -3.5\n", false, {{0, 1, 2}}, {}, ""},
    {"SlashReferencesFullReading", "f 1/1/1 2//2 3/3 4\n", true, {{0, 1, 2}, {0, 2, 3}}, {}, ""},
    {"FacesBeforeTheFault",
     "f 1 2 3\nf 1 2 x4\n",
     false,
     {{0, 1, 2}},
     {},
     "'x4' is not a valid floating point value"},
};

void PrintTo(const TFaceCase& c, std::ostream* os) {
  *os << c.Name;
}

class FaceLoad : public ::testing::TestWithParam<TFaceCase> {};

TEST_P(FaceLoad, Kept) {
  const TFaceCase& c = GetParam();
  const TKeptFaces kept = LoadKeepingFaces(kFourCorners + c.Records, c.FullObj);
  EXPECT_EQ(kept.Error, c.Error);
  // Triangles read before a fault stay in the table, but FacesKept is true only after a completed
  // load, so the fault case expects one triangle and Kept false.
  EXPECT_EQ(kept.Kept, c.Error.empty());
  EXPECT_THAT(kept.Triangles, ElementsAreArray(c.Triangles));
  EXPECT_THAT(kept.Polylines, ElementsAreArray(c.Polylines));
}

INSTANTIATE_TEST_SUITE_P(Records, FaceLoad, ::testing::ValuesIn(kFaceCases),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST(FaceTable, NothingKeptUnlessAsked) {
  const std::string text = kFourCorners + "f 1 2 3 4\nl 1 5\n";
  const TLoadOutcome plain = LoadText(text);
  EXPECT_FALSE(FacesKept);
  EXPECT_EQ(FaceCount, 0);
  EXPECT_FALSE(Faces.HasStorage());
  EXPECT_FALSE(PolylineEdges.HasStorage());
  // The store itself is the same either way.
  const TLoadOutcome withFaces = RunLoad([&] {
    KeepFaces = true;
    ReadObjBytes(text.data(), text.size());
  });
  EXPECT_EQ(withFaces.vertices, plain.vertices);
  EXPECT_EQ(withFaces.edges, plain.edges);
  // Triangles are counted, not records: the quad gives two and the polyline none.
  EXPECT_EQ(FaceCount, 2);
}

// A text large enough to be read in parts on several threads keeps the same faces, in file
// order, as one thread does.
TEST(FaceTable, LargeTextSameFacesOnEveryThreadCount) {
  std::string text;
  const int side = 120;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x)
      text += "v " + std::to_string(x) + " " + std::to_string(y) + " 0\n";
  }
  for (int y = 0; y + 1 < side; ++y) {
    for (int x = 0; x + 1 < side; ++x) {
      // The cell's first corner, counted from 1: at x = 0, y = 0 the face is 1 2 122 121, going
      // round the cell.
      const int a = y * side + x + 1;
      text += "f " + std::to_string(a) + " " + std::to_string(a + 1) + " " +
              std::to_string(a + side + 1) + " " + std::to_string(a + side) + "\n";
    }
  }
  std::vector<TTriangle> one;
  for (int threads : {1, 2, 8}) {
    const TKeptFaces kept = RunLoadWithThreads(text, threads);
    ASSERT_EQ(kept.Error, "");
    ASSERT_EQ(kept.Triangles.size(), size_t{2} * (side - 1) * (side - 1));
    // The single-thread run must come first in the list, as the later runs are compared with its
    // result, order included.
    if (threads == 1) {
      one = kept.Triangles;
    } else {
      EXPECT_EQ(kept.Triangles, one) << threads << " threads";
    }
  }
}

}  // namespace
