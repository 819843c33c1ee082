#pragma once
// Shared set-up of the view tests: program start, a headless viewer of a given outer size,
// and small models put into the store the way a load does.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "geometry/AffineMatrix.h"
#include "geometry/EdgeSort.h"
#include "geometry/ModelStore.h"
#include "platform/Errors.h"
#include "platform/ViewerSurface.h"
#include "view/View.h"
#include "view/ViewReset.h"

// The unit cube, corners P1 .. P8 as vertices 0 .. 7, and its twelve edges.
inline const std::array<std::array<float, 3>, 8> kCube = {
    {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}};
inline const std::array<std::pair<int, int>, 12> kCubeEdges = {{{0, 1},
                                                                {1, 2},
                                                                {2, 3},
                                                                {3, 0},
                                                                {4, 5},
                                                                {5, 6},
                                                                {6, 7},
                                                                {7, 4},
                                                                {0, 4},
                                                                {1, 5},
                                                                {2, 6},
                                                                {3, 7}}};

// Fills the store as the reader does at the end of a load.
inline void StoreModel(const std::vector<std::array<float, 3>>& vertices,
                       const std::vector<std::pair<int, int>>& edges) {
  for (const auto& v : vertices) AddVertex(v[0], v[1], v[2]);
  for (const auto& [a, b] : edges) AddEdge(a, b);
  ComputeBounds();
  RemoveDuplicateEdges();
}

inline void StoreCube() {
  StoreModel({kCube.begin(), kCube.end()}, {kCubeEdges.begin(), kCubeEdges.end()});
}

// The orientation a load gives the model.
inline void InitialOrientation() {
  ResetDiagonal(ModelMatrix);
  TurnToFirstOrientation(ModelMatrix);
}

template <typename Action>
std::string FaultOf(Action&& action) {
  try {
    action();
  } catch (const EError& error) {
    return error.Message();
  }
  return "";
}

inline std::vector<int32_t> ProjectedValues() {
  return std::vector<int32_t>(Projected.Data(), Projected.Data() + 3 * int64_t{VertexCount});
}

// Program start with a headless 900 x 680 viewer and no model; the default scale factor 1.
class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetViewLayer();
    ViewerSurface = &surface_;
  }
  void TearDown() override {
    ViewerSurface = nullptr;
    ResetViewLayer();
  }
  // The cube loaded as a load leaves it: oriented, fitted and drawn.
  void LoadCube() {
    InitialOrientation();
    StoreCube();
    FitToWindow(1);
    Redraw();
  }
  const TRasterCanvas& Canvas() { return surface_.PaintBoxCanvas(); }

  THeadlessSurface surface_{900, 680};
};
