// The redraw's faults without its picture, against the redraw itself: for every model and
// viewer, CheckRedraw raises what Redraw raises and sets the same view matrix, at every
// thread count, and draws nothing.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "ViewTestSupport.h"
#include "geometry/AffineMatrix.h"
#include "geometry/ModelStore.h"
#include "platform/Messages.h"
#include "platform/ThreadPool.h"
#include "view/LayerPass.h"
#include "view/View.h"

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kNotANumber = std::numeric_limits<float>::quiet_NaN();

// A grid of many projection blocks, so that several threads share its vertices.
void StoreGrid(int rows, int columns) {
  std::vector<std::array<float, 3>> vertices;
  std::vector<std::pair<int, int>> edges;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      vertices.push_back({static_cast<float>(c), static_cast<float>(r), static_cast<float>(r % 7)});
      if (c > 0) edges.emplace_back(r * columns + c - 1, r * columns + c);
    }
  }
  StoreModel(vertices, edges);
}

// The 60 x 50 grid (3000 vertices), turned as a load turns it or not, with the coordinate
// at index at of the vertex table set to value, at the given zoom.
void StoreGridWith(bool turned, int64_t at, float value, float zoom) {
  if (turned) {
    InitialOrientation();
  } else {
    SetIdentity(ModelMatrix);
  }
  StoreGrid(60, 50);
  Vertices[at] = value;
  ZoomScale = zoom;
}

struct TCheckCase {
  const char* Name;
  std::function<void()> Prepare;  // the model and view state before the redraw
  std::string_view Fault;         // what both raise
  bool NotFinite = false;         // a matrix entry or coordinate not finite
};

const TCheckCase kCheckCases[] = {
    {"Cube", [] { InitialOrientation(), StoreCube(), FitToWindow(1); }, ""},
    {"NoModel", [] { ZoomScale = 476; }, ""},
    {"VerticesWithoutEdges",
     [] {
       InitialOrientation();
       StoreModel({{0, 0, 0}, {kNotANumber, 0, 0}}, {});
       ZoomScale = 10;
     },
     kInvalidFloatingPointOperation, true},
    {"NotANumberAmongManyVertices", [] { StoreGridWith(false, 3 * 1700 + 1, kNotANumber, 5); },
     kInvalidFloatingPointOperation, true},
    {"InfiniteLastVertex", [] { StoreGridWith(false, 3 * 2999, kInfinity, 5); },
     kInvalidFloatingPointOperation, true},
    // Not finite, yet no value that is not a number: the projection decides, as it does.
    // Turned as a load turns it, y weighs in every row: infinite values, no 0 times infinity.
    {"InfiniteCoordinateOnlyInfiniteValues", [] { StoreGridWith(true, 3 * 900 + 1, kInfinity, 5); },
     "", true},
    {"InfiniteCoordinateTimesZero", [] { StoreGridWith(false, 3 * 900 + 2, kInfinity, 0); },
     kInvalidFloatingPointOperation, true},
    {"MatrixOverflow",
     [] {
       InitialOrientation(), StoreCube(), FitToWindow(1);
       ModelMatrix[0] = 3e38f;
     },
     kFloatingPointOverflow},
    {"InfiniteModelMatrix",
     [] {
       SetIdentity(ModelMatrix);
       StoreGrid(60, 50);
       ModelMatrix[5] = kInfinity;
       ZoomScale = 5;
     },
     kInvalidFloatingPointOperation, true},
};

// Everything either call leaves that a later pass or the figures read.
struct TCheckOutcome {
  std::string Fault;
  std::vector<uint32_t> View;  // the entries' bits, so that NaN compares too
  bool ProjectionValid = false;
  std::vector<int32_t> Projected;
};

class CheckRedrawTest : public ViewTest {
 protected:
  TCheckOutcome Run(const TCheckCase& c, int threads, void (*call)()) {
    ResetViewLayer();
    ViewerSurface = &surface_;
    SetThreadCount(threads);
    ParallelDrawThresholds.ProjectionVertices = 0;  // parts however few the vertices
    c.Prepare();
    TCheckOutcome outcome;
    outcome.Fault = FaultOf(call);
    for (float entry : ViewMatrix.M) {
      uint32_t bits;
      std::memcpy(&bits, &entry, sizeof bits);
      outcome.View.push_back(bits);
    }
    outcome.ProjectionValid = ProjectionValid;
    if (Projected.HasStorage()) outcome.Projected = ProjectedValues();
    return outcome;
  }
};

TEST_F(CheckRedrawTest, RaisesWhatTheRedrawRaisesAndDrawsNothing) {
  for (const TCheckCase& c : kCheckCases) {
    const TCheckOutcome redrawn = Run(c, 1, Redraw);
    EXPECT_EQ(redrawn.Fault, c.Fault) << c.Name;
    for (int threads : {1, 2, 3, 8}) {
      const std::string where = std::string(c.Name) + " at " + std::to_string(threads);
      const std::vector<TColor> before = Canvas().Pixels();
      const int repaints = surface_.RepaintCount();
      const TCheckOutcome checked = Run(c, threads, CheckRedraw);
      EXPECT_EQ(checked.Fault, redrawn.Fault) << where;
      EXPECT_EQ(checked.View, redrawn.View) << where;
      // Something not finite: projected as the redraw projects, with what that leaves.
      // All finite: no fault is possible, and nothing is projected.
      if (c.NotFinite) {
        EXPECT_EQ(checked.Projected, redrawn.Projected) << where;
        EXPECT_EQ(checked.ProjectionValid, redrawn.ProjectionValid) << where;
      } else {
        EXPECT_TRUE(checked.Projected.empty()) << where;
        EXPECT_FALSE(checked.ProjectionValid) << where;
      }
      EXPECT_EQ(surface_.RepaintCount(), repaints) << where;
      EXPECT_TRUE(Canvas().Pixels() == before) << where;
    }
  }
}

TEST_F(CheckRedrawTest, WithoutAViewerDoesNothing) {
  ViewerSurface = nullptr;
  StoreModel({{0, 0, 0}, {kNotANumber, 0, 0}}, {});
  ViewMatrix[0] = 7;
  EXPECT_EQ(FaultOf(CheckRedraw), "");
  EXPECT_EQ(ViewMatrix[0], 7);
}

}  // namespace
