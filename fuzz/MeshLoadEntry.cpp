/*
 * Reads one input twice through the same mesh reader, on the plain roads and then on the quick
 * ones, and demands equal results. Both runs fill the same global store, so Load resets the import
 * layer, runs the reader, checks the store and copies it out before the next run replaces it. A
 * mismatch or failed check leaves as TFuzzFinding.
 */
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fuzz/FuzzEntries.h"
#include "geometry/ModelStore.h"
#include "import/ModelLoad.h"
#include "import/PlyReader.h"
#include "import/StlReader.h"
#include "platform/Errors.h"
#include "platform/ThreadPool.h"
#include "import/ImportReset.h"

namespace {

struct TMeshLoad {
  std::string message;
  // Held as bits so that a NaN equals itself and -0 differs from +0.
  std::vector<uint32_t> vertexBits;
  std::vector<TEdgeKey> edges;
  bool operator==(const TMeshLoad&) const = default;
};

using TReader = void (*)(const char*, size_t, std::string_view);

TMeshLoad Load(TReader read, const uint8_t* data, size_t size, bool quick) {
  ResetImportLayer();
  if (quick) {
    SetThreadCount(3);
    QuickMeshBytes = 0;
    // Parts of 1 to 61 bytes, chosen by the last byte: 100 gives 1 + 100 % 61 = 40.
    StlTextPartBytes = 1 + static_cast<int64_t>(size > 0 ? data[size - 1] % 61 : 0);
  } else {
    QuickMeshBytes = std::numeric_limits<int64_t>::max();
  }
  TMeshLoad load;
  try {
    read(reinterpret_cast<const char*>(data), size, "/fuzz/input");
  } catch (const EError& e) {
    load.message = e.Message();
    if (load.message.rfind("input, ", 0) != 0 && load.message != "Out of memory") {
      throw TFuzzFinding("a message that does not name the file: " + load.message);
    }
  }
  // The handler above rejects an empty error message, so empty here means no EError was caught.
  const bool completed = load.message.empty();
  if (VertexCount < 0 || EdgeCount < 0 || EdgeCount > Edges.Size() ||
      3 * int64_t{VertexCount} > Vertices.Size()) {
    throw TFuzzFinding("store counts beyond the tables");
  }
  // Also runs after a caught error: a partial store must still name stored vertices, though its
  // keys may be unsorted.
  for (int32_t i = 0; i < EdgeCount; ++i) {
    int32_t smaller = 0, larger = 0;
    SplitEdgeKey(Edges[i], smaller, larger);
    if (smaller < 0 || smaller > larger || larger >= VertexCount) {
      throw TFuzzFinding("an edge that names no stored vertex");
    }
    if (completed && i > 0 && !(Edges[i - 1] < Edges[i])) {
      throw TFuzzFinding("edge keys not strictly ascending after a load");
    }
  }
  load.vertexBits.resize(3 * static_cast<size_t>(VertexCount));
  if (VertexCount > 0)
    std::memcpy(load.vertexBits.data(), Vertices.Data(), 12 * size_t(VertexCount));
  load.edges.assign(Edges.Data(), Edges.Data() + EdgeCount);
  return load;
}

void BothRoads(TReader read, const uint8_t* data, size_t size) {
  const TMeshLoad plain = Load(read, data, size, false);
  if (!(Load(read, data, size, true) == plain)) {
    throw TFuzzFinding("the quick roads leave another store or message than the plain roads");
  }
  ResetImportLayer();
}

}  // namespace

void FuzzStlLoad(const uint8_t* data, size_t size) {
  BothRoads(ReadStlBytes, data, size);
}

void FuzzPlyLoad(const uint8_t* data, size_t size) {
  BothRoads(ReadPlyBytes, data, size);
}
