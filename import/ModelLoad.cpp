#include "import/ModelLoad.h"

#include "geometry/AffineMatrix.h"
#include "geometry/ModelStore.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/PageMemory.h"

int64_t QuickMeshBytes = kDefaultQuickMeshBytes;
int64_t StlTextPartBytes = kDefaultStlTextPartBytes;

void StartModelLoad() {
  WatchHugePagesAnew();
  ResetDiagonal(ModelMatrix);
  RotateAboutX(ModelMatrix, 20);
  RotateAboutY(ModelMatrix, 20);
  ResetStoreCounts();
}

void FinishModelLoad(TModelKeyBlocks* blocks) {
  ComputeBounds();
  if (blocks == nullptr || blocks->Spans.empty()) {
    RemoveDuplicateEdges();
    return;
  }
  int64_t total = 0;
  for (const TKeySpan& span : blocks->Spans) total += span.Count;
  MakeRoomForEdges(total);
  EdgeCount = static_cast<int32_t>(total);
  if (total == 0) return;
  RemoveDuplicateEdgesInSpans(blocks->Spans, [blocks] { blocks->Memory.Release(); });
}

void RaiseFaultAtLine(std::string_view path, int64_t line, std::string_view what) {
  throw EError(ModelFaultAtLineMessage(path, line, what));
}

void RaiseFaultAtByte(std::string_view path, uint64_t offset, std::string_view what) {
  throw EError(ModelFaultAtByteMessage(path, offset, what));
}

void ResetModelLoadState() {
  QuickMeshBytes = kDefaultQuickMeshBytes;
  StlTextPartBytes = kDefaultStlTextPartBytes;
}
