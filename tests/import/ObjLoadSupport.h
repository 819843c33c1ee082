#pragma once
// What a reading leaves in the store, from program start.

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geometry/ModelStore.h"
#include "import/ImportReset.h"
#include "import/ObjReader.h"
#include "platform/Errors.h"
#include "platform/FormatSettings.h"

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

// Runs load() on a fresh program state and returns the store.
template <typename TLoad>
TLoadOutcome RunLoad(TLoad load, char decimalSymbol = '.') {
  ResetImportLayer();
  DecimalSeparator = decimalSymbol;
  std::string error;
  try {
    load();
  } catch (const EError& e) {
    error = e.Message();
  }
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
        ReadObjBytes(text.data(), text.size());
      },
      decimalSymbol);
}

inline TLoadOutcome LoadPath(const std::string& path, bool fullObj = false) {
  return RunLoad([path, fullObj] {
    FullObjReading = fullObj;
    ReadObjFile(path);
  });
}
