#pragma once
// SVG drawings of one-pixel lines, written as they come: a white picture of a given size,
// then straight segments, each in its grey, the whole drawing clipped to the picture.
// Pixel (x, y) is the square from (x, y) to (x + 1, y + 1), so a segment between two pixels
// runs between their centres. Runs of one grey share a path of move-to / line-to pairs (one
// segment each), at most kSegmentsPerPath to a path, so no attribute grows without bound.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ByteSink.h"
#include "platform/RasterCanvas.h"

class TSvgWriter {
 public:
  static constexpr int kSegmentsPerPath = 4096;

  // Writes the document's start to sink: the picture's size and its white background.
  TSvgWriter(TByteSink& sink, int width, int height);
  TSvgWriter(const TSvgWriter&) = delete;
  TSvgWriter& operator=(const TSvgWriter&) = delete;

  // The segment from the centre of pixel (x0, y0) to the centre of pixel (x1, y1), in the
  // colour (drawn after, so over, every segment before it).
  void Segment(int32_t x0, int32_t y0, int32_t x1, int32_t y1, TColor color);
  // The triangle through the centres of pixels (x[i], y[i]), filled in the colour with no
  // stroke (drawn over everything before it). Triangles of one colour share a path too.
  void Triangle(const int32_t x[3], const int32_t y[3], TColor color);
  // Writes the document's end and hands the last bytes to the sink. A writer that is not
  // finished leaves an incomplete document.
  void Finish();

 private:
  void Append(const char* text, size_t size);
  void AppendText(const char* text);
  void AppendCentre(int32_t coordinate);
  void OpenPath(TColor color, bool filled);
  void ClosePath();
  void Flush();

  TByteSink& sink_;
  std::vector<char> buffer_;
  bool pathOpen_ = false;
  bool pathFilled_ = false;
  TColor pathColor_ = 0;
  int pathSegments_ = 0;
};
