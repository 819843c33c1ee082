#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzEntries.h"
#include "geometry/ModelStore.h"
#include "import/ObjReader.h"
#include "import/PartedLoad.h"
#include "platform/Errors.h"
#include "platform/ThreadPool.h"
#include "platform/ViewerSurface.h"
#include "shell/ProgramState.h"
#include "view/View.h"

namespace {

// Outer size of the fuzzed viewer window: the margins of ViewerSurface.h leave a paint box
// of 50 x 35, which keeps every Redraw cheap.
constexpr int kOuterWidth = 64;
constexpr int kOuterHeight = 64;

void CheckStoredEdges(bool loadCompleted) {
  if (VertexCount < 0 || EdgeCount < 0) throw TFuzzFinding("negative store count");
  if (static_cast<int64_t>(VertexCount) * 3 > Vertices.Size() && VertexCount > 0) {
    throw TFuzzFinding("VertexCount beyond the vertex table");
  }
  if (EdgeCount > Edges.Size()) throw TFuzzFinding("EdgeCount beyond the edge table");
  for (int32_t i = 0; i < EdgeCount; ++i) {
    int32_t smaller = 0;
    int32_t larger = 0;
    SplitEdgeKey(Edges[i], smaller, larger);
    if (smaller < 0 || smaller > larger || larger >= VertexCount) {
      throw TFuzzFinding("edge " + std::to_string(smaller) + "-" + std::to_string(larger) +
                         " with " + std::to_string(VertexCount) + " vertices");
    }
    if (loadCompleted && i > 0 && !(Edges[i - 1] < Edges[i])) {
      throw TFuzzFinding("edge keys not strictly ascending after a load");
    }
  }
}

void CheckPicture(const TRasterCanvas& canvas) {
  if (canvas.Width() != kOuterWidth - kPaintBoxRightMargin ||
      canvas.Height() != kOuterHeight - kPaintBoxBottomMargin) {
    throw TFuzzFinding("the paint box changed its size");
  }
  for (const TColor pixel : canvas.Pixels()) {
    bool known = pixel == kWhite;
    for (const TColor shade : ShadePalette) known = known || pixel == shade;
    if (!known) throw TFuzzFinding("a pixel that is neither white nor a shade grey");
  }
}

// Points ViewerSurface at one surface for the lifetime of the guard.
class TSurfaceGuard {
 public:
  explicit TSurfaceGuard(TViewerSurface& surface) { ViewerSurface = &surface; }
  ~TSurfaceGuard() { ViewerSurface = nullptr; }
  TSurfaceGuard(const TSurfaceGuard&) = delete;
  TSurfaceGuard& operator=(const TSurfaceGuard&) = delete;
};

// What a load leaves: its message (empty when it completed), the vertex bits and the edges.
struct TLoadResult {
  std::string message;
  std::vector<float> vertices;
  std::vector<TEdgeKey> edges;
  bool operator==(const TLoadResult&) const = default;
};

// One load and one Redraw on a fresh program state, in the default or the full reading;
// partBytes > 0 reads the text in parts of about that many bytes on three threads.
TLoadResult LoadAndDraw(const uint8_t* data, size_t size, bool fullObj, int64_t partBytes = 0) {
  ResetProgramState();
  FullObjReading = fullObj;
  if (partBytes > 0) {
    SetThreadCount(3);
    ParallelLoadBytes = 0;
    ParallelLoadPartBytes = partBytes;
  }
  THeadlessSurface surface(kOuterWidth, kOuterHeight);
  TLoadResult result;
  {
    const TSurfaceGuard guard(surface);
    bool loadCompleted = false;
    try {
      ReadObjBytes(reinterpret_cast<const char*>(data), size);
      FitToWindow(1);  // the viewer's load: read, fit with ScaleFactor 1, draw
      Redraw();
      loadCompleted = true;
    } catch (const EError& e) {
      // The viewer shows the message; a later Redraw draws what the store holds.
      result.message = e.Message();
    }
    CheckStoredEdges(loadCompleted);
    result.vertices.assign(Vertices.Data(), Vertices.Data() + 3 * int64_t{VertexCount});
    result.edges.assign(Edges.Data(), Edges.Data() + EdgeCount);
    try {
      Redraw();
    } catch (const EError&) {
    }
  }
  CheckPicture(surface.PaintBoxCanvas());
  return result;
}

}  // namespace

void FuzzWholeLoad(const uint8_t* data, size_t size) {
  const TLoadResult strict = LoadAndDraw(data, size, false);
  const TLoadResult full = LoadAndDraw(data, size, true);
  // Full reading changes only what a '#', a backslash or a slash stands for.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (text.find_first_of("#\\/") == std::string_view::npos && !(strict == full)) {
    throw TFuzzFinding("full reading changed a text without '#', backslash or slash");
  }
  // In parts, cut wherever the text's first byte says, the load leaves what it leaves at once.
  const int64_t partBytes = size > 0 ? 1 + data[0] % 97 : 1;
  if (!(LoadAndDraw(data, size, false, partBytes) == strict)) {
    throw TFuzzFinding("the load in parts differs from the one-thread load");
  }
  ResetProgramState();
}
