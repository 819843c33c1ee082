// The view layer's reset takes every module-level variable it covers (the view's and
// navigation's, the geometry's, the platform's) back to where a fresh program starts them.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ViewTestSupport.h"
#include "geometry/AffineMatrix.h"
#include "geometry/EdgeSort.h"
#include "geometry/ModelStore.h"
#include "platform/FileBytes.h"
#include "platform/FormatSettings.h"
#include "platform/PageMemory.h"
#include "platform/PathCounters.h"
#include "platform/ThreadPool.h"
#include "view/Navigation.h"
#include "view/View.h"
#include "view/ViewReset.h"

namespace {

using TState = std::vector<std::pair<std::string, std::string>>;

template <typename T>
std::string Text(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

std::string Text(const TAffineMatrix& m) {
  std::ostringstream out;
  for (float entry : m.M) out << entry << ' ';
  return out.str();
}

// Every variable the reset covers, by name, as text (a failure names what was left).
TState LayerState() {
  TState state = {
      {"DecimalSeparator", Text(DecimalSeparator)},
      {"ThreadCount", Text(ThreadCount())},
      {"MappedReadBytes", Text(MappedReadBytes)},
      {"ParallelReadBytes", Text(ParallelReadBytes)},
      {"FileMappedHook", Text(FileMappedHook != nullptr)},
      {"PageReservationLimit", Text(PageReservationLimit)},
      {"GivenBackAtHandNanoseconds", Text(GivenBackAtHandNanoseconds)},
      {"ViewMatrix", Text(ViewMatrix)},
      {"ModelMatrix", Text(ModelMatrix)},
      {"DragMatrix", Text(DragMatrix)},
      {"VertexCount", Text(VertexCount)},
      {"EdgeCount", Text(EdgeCount)},
      {"ProjectionValid", Text(ProjectionValid)},
      {"Bounds", Text(XMin) + " " + Text(XMax) + " " + Text(YMin) + " " + Text(YMax) + " " +
                     Text(ZMin) + " " + Text(ZMax)},
      {"ParallelBoundsVertices", Text(ParallelBoundsVertices)},
      {"ParallelDedupKeys", Text(ParallelDedupKeys)},
      {"ZoomScale", Text(ZoomScale)},
      {"FitScale", Text(FitScale)},
      {"ZoomRatio", Text(ZoomRatio)},
      {"LastXY", Text(LastX) + " " + Text(LastY)},
      {"LastScroll", Text(LastScrollX) + " " + Text(LastScrollY)},
  };
  for (int path = 0; path < static_cast<int>(TPath::Count); ++path) {
    state.emplace_back("PathCount" + Text(path), Text(PathCount(static_cast<TPath>(path))));
  }
  return state;
}

// Taken before the first test runs: the state of program start.
TState& ProgramStart() {
  static TState start;
  return start;
}
class TProgramStartRecord : public ::testing::Environment {
 public:
  void SetUp() override { ProgramStart() = LayerState(); }
};
::testing::Environment* const kRecord =
    ::testing::AddGlobalTestEnvironment(new TProgramStartRecord);

void NoHook(const std::string&) {}

class ViewReset : public ViewTest {};

// A session's worth of changes in every owner, each through its own procedures where it has
// them: a cube loaded, drawn, turned, zoomed and panned; the settings tests lower.
TEST_F(ViewReset, TakesEveryOwnerBackToProgramStart) {
  DecimalSeparator = ',';
  SetThreadCount(ThreadCount() == 2 ? 3 : 2);
  MappedReadBytes = 1;
  ParallelReadBytes = 1;
  FileMappedHook = NoHook;
  PageReservationLimit = 1;
  GivenBackAtHandNanoseconds = 1;
  ParallelBoundsVertices = 1;
  ParallelDedupKeys = 1;
  LoadCube();
  PaintBox1DragOver(10, 10);
  PaintBox1DragOver(40, 25);
  PaintBox1MouseUp(TMouseButton::Left, 40, 25, 1.5f);
  ScrollBar1Change(7);
  ScrollBar2Change(-3);
  // Each variable changed (the road counters: at least one), or the test could not see
  // whether the reset covers it.
  const TState changed = LayerState();
  const TState& start = ProgramStart();
  ASSERT_EQ(changed.size(), start.size());
  bool countsChanged = false;
  for (size_t i = 0; i < start.size(); ++i) {
    if (start[i].first.rfind("PathCount", 0) == 0) {
      countsChanged = countsChanged || changed[i] != start[i];
    } else {
      EXPECT_NE(changed[i], start[i]) << "not changed by the session";
    }
  }
  EXPECT_TRUE(countsChanged);

  ResetViewLayer();
  const TState after = LayerState();
  for (size_t i = 0; i < start.size(); ++i) EXPECT_EQ(after[i], start[i]) << "left by the reset";
}

}  // namespace
