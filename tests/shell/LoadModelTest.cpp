// The viewer's load: the reader fills the store from FileName, then the view fits with
// ScaleFactor and draws; a failed reading or fit stops there.

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "geometry/ModelStore.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/ViewerSurface.h"
#include "shell/FileName.h"
#include "shell/LoadModel.h"
#include "shell/ProgramState.h"
#include "shell/Settings.h"
#include "view/View.h"

namespace {

struct TLoadCase {
  const char* Name;
  std::string Content;
  float Scale;
  std::string Error;  // empty: the load completes
  int32_t Vertices;   // stored when the load ends, completed or not
  int32_t Edges;      // the same for the edges
  float Zoom;         // ZoomScale after the load (0: never fitted)
  int Repaints;       // 1: drawn once
};

void PrintTo(const TLoadCase& c, std::ostream* os) {
  *os << c.Name;
}

class LoadModel : public ::testing::TestWithParam<TLoadCase> {};

// The case's load by load() on a 900 x 680 viewer from program start: its error, if any.
std::string LoadCase(const TLoadCase& c, THeadlessSurface& surface, void (*load)()) {
  ResetProgramState();
  const std::string path = ::testing::TempDir() + "load-model-" + c.Name + ".obj";
  std::ofstream(path, std::ios::binary) << c.Content;
  ViewerSurface = &surface;
  FileName = path;
  ScaleFactor = c.Scale;
  std::string error;
  try {
    load();
  } catch (const EError& e) {
    error = e.Message();
  }
  ViewerSurface = nullptr;
  return error;
}

// The viewer's load, and the same load for the figures alone: the same error, counts and
// scales; only the first draws, and the second leaves the paint box as it was.
TEST_P(LoadModel, ReadsFitsAndDrawsInThatOrder) {
  const TLoadCase& c = GetParam();
  for (const bool drawing : {true, false}) {
    const char* const load = drawing ? "LoadObjFile" : "LoadObjFileWithoutPicture";
    THeadlessSurface surface(900, 680);
    EXPECT_EQ(LoadCase(c, surface, drawing ? LoadObjFile : LoadObjFileWithoutPicture), c.Error)
        << load;
    EXPECT_EQ(VertexCount, c.Vertices) << load;
    EXPECT_EQ(EdgeCount, c.Edges) << load;
    EXPECT_EQ(ZoomScale, c.Zoom) << load;
    EXPECT_EQ(FitScale, c.Zoom) << load;
    EXPECT_EQ(surface.RepaintCount(), drawing ? c.Repaints : 0) << load;
    if (!drawing) {
      EXPECT_EQ(surface.PaintBoxCanvas().Pixels(), std::vector<TColor>(886 * 651, kWhite));
    }
    ResetProgramState();
  }
}

// The unit square spans 1 unit: fitted to 680 / 1 * 0.7 = 476 pixels a unit, times the scale.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadModel,
    ::testing::Values(TLoadCase{"Square", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n", 2, "",
                                4, 4, 952, 1},
                      TLoadCase{"OnePointFailsInTheFit", "v 1 2 3\nv 1 2 3\nl 1 2\n", 1,
                                std::string(kFloatingPointDivisionByZero), 2, 1, 0, 0},
                      TLoadCase{"BadRecordFailsInTheReading", "v 0 0 0\nv 1 x 0\n", 1,
                                "'x' is not a valid floating point value", 1, 0, 0, 0}),
    [](const auto& row) { return std::string(row.param.Name); });

}  // namespace
