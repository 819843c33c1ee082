// The import layer's reset takes the reader's module-level state, and the layers' below it,
// back to where a fresh program starts them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geometry/ModelStore.h"
#include "import/ImportReset.h"
#include "import/ObjReader.h"
#include "import/ParsedNumbers.h"
#include "import/PartedLoad.h"
#include "platform/FormatSettings.h"
#include "platform/ThreadPool.h"

namespace {

struct TReaderState {
  bool fullObj;
  size_t numbers;
  int32_t numberCount;
  int64_t parallelLoadBytes, parallelLoadPartBytes;
  char decimalSeparator;
  int threads;
  int32_t vertices, edges;
  bool operator==(const TReaderState&) const = default;
};

TReaderState ReaderState() {
  return {FullObjReading,    Numbers.capacity(),    NumberCount,
          ParallelLoadBytes, ParallelLoadPartBytes, DecimalSeparator,
          ThreadCount(),     VertexCount,           EdgeCount};
}

TEST(ImportReset, TakesTheReaderAndTheLayersBelowBackToProgramStart) {
  ResetImportLayer();
  const TReaderState start = ReaderState();
  // A full reading in parts on two threads, with a comma locale, that leaves numbers behind.
  SetThreadCount(ThreadCount() == 2 ? 3 : 2);
  DecimalSeparator = ',';
  ParallelLoadBytes = 1;
  ParallelLoadPartBytes = 16;
  FullObjReading = true;
  const std::string text = "v 0 0 0 # a\nv 1 0 0\nv 0 1 0\nf 1/1 2/2 3/3\n";
  ReadObjBytes(text.data(), text.size());
  ParseNumbers("v 1 2 3");
  const TReaderState loaded = ReaderState();
  ASSERT_EQ(loaded.vertices, 3);
  ASSERT_EQ(loaded.edges, 3);
  EXPECT_NE(loaded.numberCount, start.numberCount);

  ResetImportLayer();
  EXPECT_TRUE(ReaderState() == start);
  EXPECT_FALSE(FullObjReading);
  EXPECT_EQ(Numbers.capacity(), 0u);
  EXPECT_EQ(VertexCount, 0);
}

}  // namespace
