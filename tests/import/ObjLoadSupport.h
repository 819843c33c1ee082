#pragma once
// What a load leaves in the store, taken with a headless viewer of 900 x 680 and a scale
// factor of 1, from program start.

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geometry/ModelStore.h"
#include "import/ObjReader.h"
#include "platform/Errors.h"
#include "platform/FormatSettings.h"
#include "platform/ViewerSurface.h"
#include "shell/FileName.h"
#include "shell/ProgramState.h"
#include "shell/Settings.h"

using TVertex = std::array<float, 3>;
using TEdge = std::pair<int32_t, int32_t>;  // smaller vertex number first

struct TLoadOutcome {
  std::string error;  // empty when the load completed
  std::vector<TVertex> vertices;
  std::vector<TEdge> edges;  // in table order
};

inline TLoadOutcome StoreContents() {
  TLoadOutcome outcome;
  for (int32_t i = 0; i < VertexCount; ++i) {
    outcome.vertices.push_back({Vertices[3 * i], Vertices[3 * i + 1], Vertices[3 * i + 2]});
  }
  for (int32_t i = 0; i < EdgeCount; ++i) {
    TEdge edge;
    SplitEdgeKey(Edges[i], edge.first, edge.second);
    outcome.edges.push_back(edge);
  }
  return outcome;
}

// Runs load() on a fresh program state with a viewer in place and returns the store.
template <typename TLoad>
TLoadOutcome RunLoad(TLoad load, char decimalSymbol = '.') {
  ResetProgramState();
  ScaleFactor = 1;
  DecimalSeparator = decimalSymbol;
  THeadlessSurface surface(900, 680);
  ViewerSurface = &surface;
  std::string error;
  try {
    load();
  } catch (const EError& e) {
    error = e.Message();
  }
  ViewerSurface = nullptr;
  TLoadOutcome outcome = StoreContents();
  outcome.error = error;
  return outcome;
}

// fullObj: with full OBJ reading (FullObjReading) instead of the default reading.
inline TLoadOutcome LoadText(std::string_view text, char decimalSymbol = '.',
                             bool fullObj = false) {
  return RunLoad(
      [text, fullObj] {
        FullObjReading = fullObj;
        LoadObjBytes(text.data(), text.size());
      },
      decimalSymbol);
}

inline TLoadOutcome LoadPath(const std::string& path, bool fullObj = false) {
  return RunLoad([path, fullObj] {
    FullObjReading = fullObj;
    FileName = path;
    LoadObjFile();
  });
}
